/*
 * Reads finished pictures back from OpenGL and writes them, with the music's samples, either as
 * numbered PNG files beside a WAV or as one video made by ffmpeg. openCapture fills g_capture and
 * starts a queue; captureFrame copies pixels into a queue slot, and writeFrame, on the queue's
 * writer thread, stores them, while captureAudio appends samples on the drawing thread.
 * closeCapture ends the queue first, then settles the audio's length and header, and for a video
 * joins both temporary files. After setCapturePart the audio is headerless, for joinCaptureAudio
 * to append to a single WAV.
 */
#include "capture/capture.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "capture/capture_png.h"
#include "capture/frame_queue.h"
#include "platform/gl.h"
#include "platform/process.h"

namespace {

// What the writer thread uses: it alone touches the encoder and the video pipe while the
// queue runs.
struct FrameSink {
    bool video = false;
    std::string folder;         // the PNG folder (not used for a video)
    std::string rawVideoPath;   // what ffmpeg writes from the pipe
    int width = 0, height = 0;
    std::FILE* videoPipe = nullptr;
    PngEncoder* encoder = nullptr;
    uint64_t firstFrame = 0;    // the number of the first frame written
};

// setCapturePart's choice.
struct CapturePart {
    bool split = false;
    uint64_t firstFrame = 0;
};
CapturePart g_part;

// Deletes only names of five digits and .png: the first non-digit has to sit at position 5, the
// dot. So 00012.png goes, while audio.wav and cover.png stay.
void removeFrames(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        bool frameName = name.size() == 9 && name.compare(5, 4, ".png") == 0 &&
                         name.find_first_not_of("0123456789") == 5;
        if (frameName) std::filesystem::remove(entry.path(), ec);
    }
}

// The process that writes a part and the one that joins the parts both build the name here, so the
// first frame number alone leads them to the same file: 300 gives audio.part-300.raw.
std::string partAudioPath(const std::string& folder, uint64_t firstFrame) {
    return (std::filesystem::path(folder) / ("audio.part-" + std::to_string(firstFrame) + ".raw")).string();
}

struct CaptureState {
    bool open = false;
    bool failed = false;
    std::string error;        // the drawing thread's own failure (the audio file)
    std::string videoPath;    // the final .mp4/.mkv
    std::string audioPath;
    int fpsNumerator = 30, fpsDenominator = 1;
    std::FILE* audioFile = nullptr;
    uint64_t audioFrames = 0;
    FrameSink sink;
    FrameQueue* queue = nullptr;
};

CaptureState g_capture;

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool ffmpegInstalled() { return platform::programOnPath("ffmpeg"); }

std::string shellQuoted(const std::string& text) { return platform::quoteArgument(text); }

// "<file>: <the system's reason>", e.g. "out/00012.png: No space left on device".
std::string fileError(const std::string& path, int error) {
    return path + ": " + std::generic_category().message(error);
}

void putLe32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}

// 44-byte header of 16-bit stereo PCM at 44,100 Hz holding `frames` frames.
void makeWavHeader(unsigned char* header, uint64_t frames) {
    // One frame is two 16-bit samples, so 4 bytes: 44,100 frames make 176,400 data bytes. The RIFF
    // size below is then 176,436, since it leaves out the 8 bytes of the RIFF tag and of the size
    // itself.
    uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(header, "RIFF", 4);
    putLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, 16);
    header[20] = 1; header[21] = 0;  // PCM
    header[22] = 2; header[23] = 0;  // stereo
    putLe32(header + 24, 44100);
    putLe32(header + 28, 44100 * 4);
    header[32] = 4; header[33] = 0;
    header[34] = 16; header[35] = 0;
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, dataBytes);
}

// Writes `bytes` as the whole of a new file; a file that could not be written whole is
// removed, so no truncated frame is left behind.
bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = fileError(path, errno);
        return false;
    }
    // The first failure wins, and errno is read before fclose can change it. The close counts too:
    // it flushes the buffered tail, so a full disk may show up only there.
    int failure = std::fwrite(bytes, 1, size, file) == size ? 0 : errno;
    if (std::fclose(file) != 0 && failure == 0) failure = errno;
    if (failure == 0) return true;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    *error = fileError(path, failure);
    return false;
}

// The writer thread's work for one frame: `bottomUp` holds OpenGL's rows, bottom row
// first; pictures and video run top-down.
bool writeFrame(void* context, uint64_t index, const uint8_t* bottomUp, std::string* error) {
    FrameSink& sink = *static_cast<FrameSink*>(context);
    const size_t row = static_cast<size_t>(sink.width) * 3;
    // The last row in memory is the top of the picture. For 4 x 2 pixels a row is 12 bytes and top
    // is bottomUp + 12; stepping back a row at a time gives top-down order, both in the pipe loop
    // and through the negative stride passed to encodePng.
    const uint8_t* top = bottomUp + row * static_cast<size_t>(sink.height - 1);
    if (sink.video) {
        for (int y = 0; y < sink.height; ++y) {
            if (std::fwrite(top - row * y, 1, row, sink.videoPipe) != row) {
                *error = fileError(sink.rawVideoPath + " (through ffmpeg)", errno);
                return false;
            }
        }
        return true;
    }
    PngBytes png = encodePng(sink.encoder, PngSource{top, -static_cast<ptrdiff_t>(row), 3, sink.width, sink.height});
    char name[32];
    // The number counts within the whole capture, not within this process: firstFrame 300 and
    // index 2 give 00302.png, so the parts of a split capture can share one folder.
    std::snprintf(name, sizeof name, "%05llu.png", static_cast<unsigned long long>(sink.firstFrame + index));
    std::string path = (std::filesystem::path(sink.folder) / name).string();
    if (!png.data) {
        *error = path + ": the PNG encoder failed";
        return false;
    }
    return writeWholeFile(path, png.data, png.size, error);
}

}  // namespace

bool captureNamesVideo(const char* out) {
    // In any case: ffmpeg picks the container from the extension whatever its case, and
    // "SHOW.MP4" written as a folder of pictures would surprise.
    std::string path = out;
    for (char& c : path) c = char(std::tolower((unsigned char)c));
    return endsWith(path, ".mp4") || endsWith(path, ".mkv");
}

bool videoEncoderFound() { return ffmpegInstalled(); }

// Without ffmpeg on the path a name such as show.mp4 gives false, and openCapture then uses it as
// a folder for pictures.
bool captureWantsVideo(const char* out) { return captureNamesVideo(out) && ffmpegInstalled(); }

// Call this before openCapture: the choice settles the audio file's name, whether it has a header,
// the first picture's number and whether old frames are removed. It lives outside g_capture, which
// openCapture resets, and closeCapture reads it again.
void setCapturePart(uint64_t firstFrame) { g_part = CapturePart{true, firstFrame}; }

bool prepareCaptureFolder(const char* folder, const char** error) {
    static std::string message;
    std::error_code ec;
    // The outcome is judged by is_directory, because create_directories also returns false for a
    // folder that was already there.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder)) {
        message = std::string("cannot create the capture folder ") + folder;
        *error = message.c_str();
        return false;
    }
    removeFrames(folder);
    return true;
}

// Appends the parts' raw files in the order of partFirstFrames, which therefore has to be the
// order of the music. The header is written twice: first with no frames, to hold its 44 bytes,
// then with the count known after the last part.
bool joinCaptureAudio(const char* folder, const uint64_t* partFirstFrames, int parts, const char** error) {
    static std::string message;
    const std::string path = (std::filesystem::path(folder) / "audio.wav").string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        message = fileError(path, errno);
        *error = message.c_str();
        return false;
    }
    unsigned char header[44];
    makeWavHeader(header, 0);
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    if (!ok) message = fileError(path, errno);
    uint64_t frames = 0;
    // 65,536 bytes is a multiple of the 4-byte frame, so a full block ends on a whole frame and
    // got / 4 drops nothing.
    std::vector<unsigned char> block(1 << 16);
    for (int i = 0; i < parts && ok; ++i) {
        const std::string partPath = partAudioPath(folder, partFirstFrames[i]);
        std::FILE* in = std::fopen(partPath.c_str(), "rb");
        if (!in) {
            message = fileError(partPath, errno);
            ok = false;
            break;
        }
        size_t got;
        while (ok && (got = std::fread(block.data(), 1, block.size(), in)) > 0) {
            if (std::fwrite(block.data(), 1, got, out) != got) {
                message = fileError(path, errno);
                ok = false;
            }
            frames += got / 4;
        }
        std::fclose(in);
        std::error_code ec;
        std::filesystem::remove(partPath, ec);
    }
    makeWavHeader(header, frames);
    if (ok && (std::fseek(out, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, out) != sizeof header)) {
        message = fileError(path, errno);
        ok = false;
    }
    if (std::fclose(out) != 0 && ok) {
        message = fileError(path, errno);
        ok = false;
    }
    if (!ok) *error = message.c_str();
    return ok;
}

bool openCapture(const char* out, int width, int height, int fpsNumerator, int fpsDenominator,
                 const char** error) {
    static std::string message;
    CaptureState& c = g_capture;
    // Clears what a previous capture left, such as its failure and frame count. The queue later
    // gets the address of sink, which lies inside g_capture, so the struct must not be reset while
    // the writer runs.
    c = CaptureState{};
    FrameSink& sink = c.sink;
    sink.width = width;
    sink.height = height;
    c.fpsNumerator = fpsNumerator;
    c.fpsDenominator = fpsDenominator;
    sink.video = captureWantsVideo(out);
    std::error_code ec;
    if (sink.video) {
        c.videoPath = out;
        // Picture and sound go to temporary files beside the video until closeCapture joins them
        // under the final name.
        sink.rawVideoPath = c.videoPath + ".video.mkv";
        c.audioPath = c.videoPath + ".audio.wav";
        char command[512];
        std::snprintf(command, sizeof command,
                      "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s %dx%d "
                      "-framerate %d/%d -i - -pix_fmt yuv420p -c:v libx264 -preset veryfast ",
                      width, height, fpsNumerator, fpsDenominator);
        std::string line = command + shellQuoted(sink.rawVideoPath);
        sink.videoPipe = platform::openWritePipe(line.c_str());
        if (!sink.videoPipe) {
            message = "cannot start ffmpeg";
            *error = message.c_str();
            return false;
        }
    } else {
        sink.folder = out;
        std::filesystem::create_directories(sink.folder, ec);
        if (!std::filesystem::is_directory(sink.folder)) {
            message = "cannot create the capture folder " + sink.folder;
            *error = message.c_str();
            return false;
        }
        // Frames of an earlier, longer capture would look like part of this one (a part of
        // a capture leaves them to the process that split it, which removed them).
        if (!g_part.split) removeFrames(sink.folder);
        c.audioPath = (std::filesystem::path(sink.folder) / "audio.wav").string();
        if (g_part.split) c.audioPath = partAudioPath(sink.folder, g_part.firstFrame);
        sink.firstFrame = g_part.firstFrame;
        sink.encoder = createPngEncoder(width, height, CAPTURE_PNG_SETTINGS);
        if (!sink.encoder) {
            message = "cannot start the PNG encoder";
            *error = message.c_str();
            return false;
        }
    }
    c.audioFile = std::fopen(c.audioPath.c_str(), "wb");
    if (!c.audioFile) {
        message = fileError(c.audioPath, errno);
        *error = message.c_str();
        return false;
    }
    unsigned char header[44];
    makeWavHeader(header, 0);
    // A part's file holds bare samples, so that it can be appended as it is. A failed header write
    // does not fail the open: captureFrame then returns false and closeCapture names the error.
    if (!g_part.split && std::fwrite(header, 1, sizeof header, c.audioFile) != sizeof header) {
        c.failed = true;
        c.error = fileError(c.audioPath, errno);
    }
    // Started last, because from here on writeFrame may run on the writer thread and needs the
    // folder and encoder, or the pipe, in place.
    c.queue = createFrameQueue(CAPTURE_QUEUE_FRAMES, static_cast<size_t>(width) * height * 3, writeFrame, &sink);
    c.open = true;
    return true;
}

bool captureFrame() {
    CaptureState& c = g_capture;
    if (!c.open || c.failed) return false;
    uint8_t* slot = acquireFrameSlot(c.queue);
    if (!slot) return false;  // the writer failed; closeCapture tells why
    // Reading back waits for the drawing to finish; rows arrive bottom-up, tightly packed.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With OpenGL's default pack alignment of 4, a row of 5 pixels (15 bytes) would take up 16,
    // and the picture would run past a slot of width * height * 3 bytes.
    glReadPixels(0, 0, c.sink.width, c.sink.height, GL_RGB, GL_UNSIGNED_BYTE, slot);
    submitFrameSlot(c.queue);
    return true;
}

bool captureAudio(const int16_t* mix, uint32_t frames) {
    CaptureState& c = g_capture;
    if (!c.open || c.failed) return false;
    // The file is little-endian 16-bit; write byte by byte so any host gives the same file.
    unsigned char block[4096];
    size_t filled = 0;
    // 4,410 frames are 17,640 bytes: four full blocks of 4,096 and a last one of 1,256, which the
    // test for the final sample flushes. With no frames the loop does not run and the call
    // succeeds.
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) {
        uint16_t v = static_cast<uint16_t>(mix[i]);
        block[filled++] = v & 0xFF;
        block[filled++] = v >> 8;
        if (filled == sizeof block || i + 1 == static_cast<size_t>(frames) * 2) {
            if (std::fwrite(block, 1, filled, c.audioFile) != filled) {
                c.failed = true;
                c.error = fileError(c.audioPath, errno);
                return false;
            }
            filled = 0;
        }
    }
    c.audioFrames += frames;
    return true;
}

// Releases everything even after a failure and reports the first one. totals is filled on failure
// too, but not when no capture is open.
bool closeCapture(bool cutAudioToFrames, CaptureTotals* totals, const char** error) {
    static std::string message;
    CaptureState& c = g_capture;
    if (!c.open) return false;
    c.open = false;
    // This has to come before the encoder and the pipe are released, as writeFrame uses them.
    FrameQueueResult frames = destroyFrameQueue(c.queue);
    c.queue = nullptr;
    destroyPngEncoder(c.sink.encoder);
    c.sink.encoder = nullptr;
    // The first failure is the one to name: the drawing thread stops at its own failure
    // or at the writer's, whichever came first.
    bool ok = !c.failed && !frames.failed;
    if (c.failed) message = c.error;
    else if (frames.failed) message = frames.error;

    // The audio of the frames kept: the capture clock's 44,100 / fps frames each.
    uint64_t keep = c.audioFrames;
    if (cutAudioToFrames) {
        // Counts the frames the writer stored, not those drawn. 10 frames at 30/1 keep 10 * 44,100
        // / 30 = 14,700; 2 frames at 24,000/1,001 keep 3,678, rounded down.
        uint64_t ofFrames = frames.written * 44100ull * static_cast<uint64_t>(c.fpsDenominator) /
                            static_cast<uint64_t>(c.fpsNumerator);
        if (ofFrames < keep) keep = ofFrames;
    }
    unsigned char header[44];
    makeWavHeader(header, keep);
    const uint64_t headerBytes = g_part.split ? 0 : sizeof header;  // a part's samples only
    int audioFailure = 0;
    if (std::fflush(c.audioFile) != 0) audioFailure = errno;
    if (audioFailure == 0 && headerBytes > 0 &&
        (std::fseek(c.audioFile, 0, SEEK_SET) != 0 ||
         std::fwrite(header, 1, sizeof header, c.audioFile) != sizeof header))
        audioFailure = errno;
    if (std::fclose(c.audioFile) != 0 && audioFailure == 0) audioFailure = errno;
    c.audioFile = nullptr;
    // The cut goes by path and waits for the close, so no buffered samples can be written after
    // it. With a header, 14,700 frames leave 44 + 58,800 = 58,844 bytes; a part has only the
    // 58,800.
    if (audioFailure == 0 && keep < c.audioFrames) {
        std::error_code ec;
        std::filesystem::resize_file(c.audioPath, headerBytes + keep * 4, ec);
        if (ec) audioFailure = ec.value();
    }
    if (audioFailure != 0 && ok) {
        ok = false;
        message = fileError(c.audioPath, audioFailure);
    }
    if (totals) *totals = CaptureTotals{frames.written, keep};

    if (c.sink.video) {
        // Closing the pipe tells ffmpeg that the pictures have ended; the temporary video has to
        // be complete before the second run reads it.
        bool encoded = platform::closePipe(c.sink.videoPipe);
        c.sink.videoPipe = nullptr;
        if (!encoded && ok) {
            ok = false;
            message = "ffmpeg could not write " + c.sink.rawVideoPath;
        }
        if (ok) {
            // The picture stream is copied as it is, so only the audio is encoded here.
            std::string line = "ffmpeg -hide_banner -loglevel error -y -i " + shellQuoted(c.sink.rawVideoPath) +
                               " -i " + shellQuoted(c.audioPath) + " -c:v copy " + shellQuoted(c.videoPath);
            if (std::system(line.c_str()) != 0) {
                ok = false;
                message = "ffmpeg could not write " + c.videoPath;
            }
        }
        std::error_code ec;
        std::filesystem::remove(c.sink.rawVideoPath, ec);
        std::filesystem::remove(c.audioPath, ec);
    }
    if (!ok) *error = message.c_str();
    return ok;
}
