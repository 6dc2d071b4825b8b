/*
 * Records rendered frames and mixed audio into files, with all progress held in the single
 * g_capture. openCapture chooses between a PNG folder and a video, and opens the outputs;
 * captureFrame and captureAudio then append to them independently, and closeCapture completes
 * them. Video takes two steps: raw frames are piped into an ffmpeg process that writes an
 * intermediate file, and a second ffmpeg run joins that file with the WAV. A failed write sets a
 * flag that makes later frame and audio calls return false at once and closeCapture report
 * failure.
 */
#include "shell/capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/gl.h"
#include "platform/process.h"
#include "shell/capture_png.h"

namespace {

struct CaptureState {
    bool open = false;
    bool video = false;
    bool failed = false;
    std::string folder;      // the PNG folder (not used for a video)
    std::string videoPath;   // the final .mp4/.mkv
    std::string rawVideoPath, audioPath;
    int width = 0, height = 0;
    int fpsNumerator = 30, fpsDenominator = 1;
    std::FILE* videoPipe = nullptr;
    std::FILE* audioFile = nullptr;
    uint64_t audioFrames = 0;
    uint64_t frameCount = 0;
    std::vector<unsigned char> pixels;  // top-down RGB rows
    std::vector<unsigned char> readBack;
};

CaptureState g_capture;

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The size test must come first, because the unsigned subtraction would wrap for a text
    // shorter than the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool ffmpegInstalled() { return platform::programOnPath("ffmpeg"); }

std::string shellQuoted(const std::string& text) { return platform::quoteArgument(text); }

void putLe32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}

// 44-byte header of 16-bit stereo PCM at 44,100 Hz holding `frames` frames.
void makeWavHeader(unsigned char* header, uint64_t frames) {
    uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts what follows its own field: 36 remaining header bytes plus the samples.
    // One second of 44,100 frames gives 176,400 data bytes and 176,436 here.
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

// Writes one frame's PNG; the encoder is made on the first frame and kept.
bool writePng(const std::string& path, const unsigned char* rgb, int width, int height) {
    // Initialised once, so the encoder keeps the dimensions of the first frame, and a failed
    // creation stays null and fails later calls too.
    static PngEncoder* encoder = createPngEncoder(width, height, CAPTURE_PNG_SETTINGS);
    if (!encoder) return false;
    PngBytes bytes = encodePng(encoder, PngSource{rgb, width * 3, 3, width, height});
    if (!bytes.data) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data, 1, bytes.size, file) == bytes.size;
    // Buffered bytes may reach the disk only at the close, so a failure there also counts.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

}  // namespace

bool captureWantsVideo(const char* out) {
    std::string path = out;
    return (endsWith(path, ".mp4") || endsWith(path, ".mkv")) && ffmpegInstalled();
}

// Resets g_capture, prepares the video pipe or the PNG folder, then opens the WAV that both modes
// need. `open` is set last, so after a failure here the other capture calls do nothing and return
// false.
bool openCapture(const char* out, int width, int height, int fpsNumerator, int fpsDenominator,
                 const char** error) {
    // Static because *error points into its text after the return; the next failing call
    // overwrites it.
    static std::string message;
    CaptureState& c = g_capture;
    c = CaptureState{};
    c.width = width;
    c.height = height;
    c.fpsNumerator = fpsNumerator;
    c.fpsDenominator = fpsDenominator;
    c.video = captureWantsVideo(out);
    std::error_code ec;
    if (c.video) {
        c.videoPath = out;
        c.rawVideoPath = c.videoPath + ".video.mkv";
        c.audioPath = c.videoPath + ".audio.wav";
        char command[512];
        // Only fixed text and numbers go into this buffer. The path, of unknown length, is
        // appended to a std::string afterwards.
        std::snprintf(command, sizeof command,
                      "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s %dx%d "
                      "-framerate %d/%d -i - -pix_fmt yuv420p ",
                      width, height, fpsNumerator, fpsDenominator);
        std::string line = command + shellQuoted(c.rawVideoPath);
        c.videoPipe = platform::openWritePipe(line.c_str());
        if (!c.videoPipe) {
            message = "cannot start ffmpeg";
            *error = message.c_str();
            return false;
        }
    } else {
        c.folder = out;
        std::filesystem::create_directories(c.folder, ec);
        // Checks the result instead of ec, so a folder that already existed is accepted as well.
        if (!std::filesystem::is_directory(c.folder)) {
            message = "cannot create the capture folder " + c.folder;
            *error = message.c_str();
            return false;
        }
        // Frames of an earlier, longer capture would look like part of this one.
        for (const auto& entry : std::filesystem::directory_iterator(c.folder, ec)) {
            std::string name = entry.path().filename().string();
            // Matches exactly five digits plus ".png": "00012.png" is removed, while "cover.png"
            // has its first non-digit at index 0 and stays.
            bool frameName = name.size() == 9 && endsWith(name, ".png") &&
                             name.find_first_not_of("0123456789") == 5;
            if (frameName) std::filesystem::remove(entry.path(), ec);
        }
        c.audioPath = (std::filesystem::path(c.folder) / "audio.wav").string();
    }
    c.audioFile = std::fopen(c.audioPath.c_str(), "wb");
    if (!c.audioFile) {
        message = "cannot write " + c.audioPath;
        *error = message.c_str();
        return false;
    }
    unsigned char header[44];
    // A placeholder for zero frames that reserves the 44 bytes; closeCapture overwrites it once
    // the length is known.
    makeWavHeader(header, 0);
    std::fwrite(header, 1, sizeof header, c.audioFile);
    c.pixels.resize(static_cast<size_t>(width) * height * 3);
    c.readBack.resize(c.pixels.size());
    c.open = true;
    return true;
}

bool captureFrame() {
    CaptureState& c = g_capture;
    if (!c.open || c.failed) return false;
    glFinish();
    // The default alignment of 4 would pad rows whose byte length is not a multiple of 4. At width
    // 641 a row is 1,923 bytes and would take 1,924, skewing the picture and overrunning readBack.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, c.width, c.height, GL_RGB, GL_UNSIGNED_BYTE, c.readBack.data());
    // OpenGL's rows run bottom-up; pictures and video run top-down.
    const size_t row = static_cast<size_t>(c.width) * 3;
    for (int y = 0; y < c.height; ++y)
        std::memcpy(c.pixels.data() + row * y, c.readBack.data() + row * (c.height - 1 - y), row);
    bool ok;
    if (c.video) {
        ok = std::fwrite(c.pixels.data(), 1, c.pixels.size(), c.videoPipe) == c.pixels.size();
    } else {
        char name[32];
        // Frame 12 becomes "00012.png", the pattern that openCapture clears from the folder.
        std::snprintf(name, sizeof name, "%05llu.png", static_cast<unsigned long long>(c.frameCount));
        ok = writePng((std::filesystem::path(c.folder) / name).string(), c.pixels.data(), c.width, c.height);
    }
    ++c.frameCount;
    if (!ok) c.failed = true;
    return ok;
}

bool captureAudio(const int16_t* mix, uint32_t frames) {
    CaptureState& c = g_capture;
    if (!c.open || c.failed) return false;
    // The file is little-endian 16-bit; write byte by byte so any host gives the same file.
    unsigned char block[4096];
    size_t filled = 0;
    // Counts samples, two per frame. The block holds 2,048 of them and is written when full or
    // after the last one; its even size means that no sample is split between writes. With zero
    // frames the loop does not run.
    for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) {
        uint16_t v = static_cast<uint16_t>(mix[i]);
        block[filled++] = v & 0xFF;
        block[filled++] = v >> 8;
        if (filled == sizeof block || i + 1 == static_cast<size_t>(frames) * 2) {
            if (std::fwrite(block, 1, filled, c.audioFile) != filled) c.failed = true;
            filled = 0;
        }
    }
    c.audioFrames += frames;
    return !c.failed;
}

// Completes the WAV first, then the video, since the joining step reads both finished files.
// Clearing `open` at the start makes a second call return false without touching the closed
// handles.
bool closeCapture(const char** error) {
    static std::string message;
    CaptureState& c = g_capture;
    if (!c.open) return false;
    c.open = false;
    bool ok = !c.failed;
    unsigned char header[44];
    makeWavHeader(header, c.audioFrames);
    // Returns to the start to replace the placeholder header with the real frame count.
    if (std::fseek(c.audioFile, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, c.audioFile) != sizeof header)
        ok = false;
    if (std::fclose(c.audioFile) != 0) ok = false;
    c.audioFile = nullptr;
    if (c.video) {
        // Closing the pipe ends ffmpeg's input, so the intermediate video must be closed this way
        // before the second run reads it.
        if (!platform::closePipe(c.videoPipe)) ok = false;
        c.videoPipe = nullptr;
        if (ok) {
            // "-c:v copy" takes over the encoded pictures unchanged, so only the audio is encoded
            // in this step.
            std::string line = "ffmpeg -hide_banner -loglevel error -y -i " + shellQuoted(c.rawVideoPath) +
                               " -i " + shellQuoted(c.audioPath) + " -c:v copy " + shellQuoted(c.videoPath);
            ok = std::system(line.c_str()) == 0;
        }
        std::error_code ec;
        // Both intermediates go whether or not the join succeeded.
        std::filesystem::remove(c.rawVideoPath, ec);
        std::filesystem::remove(c.audioPath, ec);
    }
    if (!ok) {
        message = "writing the capture failed";
        *error = message.c_str();
    }
    return ok;
}
