// The capture's PNG writer: time per frame and size of the file for each filter and zlib
// setting, against libpng at level 1 with its default (adaptive) filtering, the writer
// that capture used before.
//
// The frames are the PNGs of a capture folder named by VORNIKEL_BENCH_FRAMES (every
// file, in name order; for instance `vornikel --capture out --fps 60 --size 1280x720
// --from 100 --to 108`), or else the pictures of the build's data directory.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_png.h"

namespace {

// Loads up to 40 PNG pictures as packed RGB and times turning them back into PNG bytes in memory,
// either through libpng or through the capture's own encoder. Both benchmarks take their input
// from frames(), which loads it on first use, so every setting encodes the same pictures. Each
// iteration encodes one frame, and the index wraps round the set. Sizes are summed over the first
// round alone, and reportSizes turns the sums into counters.
struct Frame {
    int width, height;
    std::vector<uint8_t> rgb;  // rows top-down
};

// A folder that cannot be opened or a PNG that cannot be read does not stop the run: such pictures
// are left out. The result may be empty, which both benchmarks check before they take an index
// modulo all.size().
std::vector<Frame> loadFrames() {
    namespace fs = std::filesystem;
    std::string folder;
    if (const char* chosen = std::getenv("VORNIKEL_BENCH_FRAMES")) {
        folder = chosen;
    } else {
        char exe[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (length <= 0) return {};
        // readlink writes no terminating zero; the sizeof exe - 1 above keeps this byte inside the
        // array.
        exe[length] = '\0';
        fs::path build = fs::path(exe).parent_path().parent_path();
        folder = (build / "run" / "data").string();
    }
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".png") paths.push_back(entry.path().string());
    // Directory iteration has no fixed order, so the sort has to come before the cut to 40 for the
    // same files to be chosen on each run.
    std::sort(paths.begin(), paths.end());
    if (paths.size() > 40) paths.resize(40);  // enough for a median, small enough to hold
    std::vector<Frame> frames;
    for (const std::string& path : paths) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) continue;
        // The format must be set before PNG_IMAGE_SIZE, which works out the buffer from it: 3
        // bytes a pixel, so 1280 x 720 needs 2,764,800 bytes. libpng converts grey or palette
        // pictures to this layout.
        image.format = PNG_FORMAT_RGB;
        Frame frame{static_cast<int>(image.width), static_cast<int>(image.height), {}};
        frame.rgb.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, frame.rgb.data(), 0, nullptr)) frames.push_back(std::move(frame));
    }
    return frames;
}

const std::vector<Frame>& frames() {
    static const std::vector<Frame> loaded = loadFrames();
    return loaded;
}

// libpng hands over its output in pieces; the vector is the pointer given to png_set_write_fn, and
// each piece is added at its end.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The earlier writer: libpng, compression level 1, its default filter choice.
size_t encodeWithLibpng(const Frame& frame, std::vector<uint8_t>* out) {
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The write struct was made without error handlers, so a libpng failure in the calls below
    // jumps back to here; the structs are freed and the size returned is 0.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, out, appendBytes, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png, const_cast<png_bytep>(frame.rgb.data() + static_cast<size_t>(y) * frame.width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out->size();
}

void reportSizes(benchmark::State& state, size_t bytes, size_t rawBytes, size_t count) {
    state.counters["kB/frame"] = static_cast<double>(bytes) / 1000.0 / static_cast<double>(count);
    state.counters["%raw"] = 100.0 * static_cast<double>(bytes) / static_cast<double>(rawBytes);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LibpngLevel1Adaptive(benchmark::State& state) {
    const std::vector<Frame>& all = frames();
    if (all.empty()) return state.SkipWithError("no frames to encode");
    std::vector<uint8_t> out;
    size_t i = 0, bytes = 0, raw = 0, count = 0;
    for (auto _ : state) {
        const Frame& frame = all[i++ % all.size()];
        size_t size = encodeWithLibpng(frame, &out);
        // Only the first round adds to the sums, so a frame counts once however often it is
        // encoded: with 40 frames and 100 iterations, iterations 0 to 39 are summed. A run of 8
        // iterations averages the first 8 frames alone.
        if (count < all.size()) {
            bytes += size;
            raw += frame.rgb.size();
            ++count;
        }
    }
    reportSizes(state, bytes, raw, count);
}
BENCHMARK(BM_LibpngLevel1Adaptive)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Arguments: filter, zlib level, zlib strategy.
void BM_CapturePng(benchmark::State& state) {
    const std::vector<Frame>& all = frames();
    if (all.empty()) return state.SkipWithError("no frames to encode");
    const PngSettings settings{static_cast<PngFilter>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<int>(state.range(2))};
    std::vector<PngEncoder*> encoders;
    // Each frame gets its own encoder, because an encoder is created for one width and height and
    // the pictures may differ in size. encoders[k] therefore has to stay paired with all[k].
    // Creation lies outside the timed loop.
    for (const Frame& frame : all) encoders.push_back(createPngEncoder(frame.width, frame.height, settings));
    size_t i = 0, bytes = 0, raw = 0, count = 0;
    for (auto _ : state) {
        size_t k = i++ % all.size();
        const Frame& frame = all[k];
        PngBytes png = encodePng(encoders[k], PngSource{frame.rgb.data(), frame.width * 3, 3, frame.width, frame.height});
        if (count < all.size()) {
            bytes += png.size;
            raw += frame.rgb.size();
            ++count;
        }
    }
    for (PngEncoder* encoder : encoders) destroyPngEncoder(encoder);
    reportSizes(state, bytes, raw, count);
}
BENCHMARK(BM_CapturePng)
    ->ArgNames({"filter", "level", "strategy"})
    ->Args({int(PngFilter::Adaptive), 1, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::None), 1, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::Sub), 1, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::Up), 1, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::Paeth), 1, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::None), 1, Z_RLE})
    ->Args({int(PngFilter::Sub), 1, Z_RLE})
    ->Args({int(PngFilter::Up), 1, Z_RLE})
    ->Args({int(PngFilter::Paeth), 1, Z_RLE})
    ->Args({int(PngFilter::Sub), 1, Z_HUFFMAN_ONLY})
    ->Args({int(PngFilter::Up), 1, Z_HUFFMAN_ONLY})
    ->Args({int(PngFilter::Up), 0, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::Up), 3, Z_DEFAULT_STRATEGY})
    ->Args({int(PngFilter::Up), 6, Z_DEFAULT_STRATEGY})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
