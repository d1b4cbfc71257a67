#include "application/view/avi_recorder.hpp"

#include <GL/gl.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "numerics/log.hpp"
#include "support/test_support.hpp"
#include "view_test_support.hpp"

namespace application {
namespace {

namespace fs = std::filesystem;

// What a movie holds, read back with libavformat and the codec's decoder.
struct movie_contents {
    bool opened = false;
    std::string format;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::uint32_t tag = 0;
    AVRational rate{0, 1};
    int width = 0;
    int height = 0;
    // Mean RGB of the upper and the lower half of every decoded frame.
    std::vector<std::array<double, 3>> upper;
    std::vector<std::array<double, 3>> lower;
};

movie_contents read_movie(const fs::path& file) {
    movie_contents movie;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return movie;
    movie.opened = true;
    avformat_find_stream_info(input, nullptr);
    movie.format = input->iformat->name;
    const AVStream* stream = input->streams[0];
    movie.codec = stream->codecpar->codec_id;
    movie.tag = stream->codecpar->codec_tag;
    movie.rate = stream->r_frame_rate;
    movie.width = stream->codecpar->width;
    movie.height = stream->codecpar->height;
    const AVCodec* decoder = avcodec_find_decoder(movie.codec);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, stream->codecpar);
    avcodec_open2(context, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* to_rgb = nullptr;
    std::vector<std::uint8_t> rgb;
    const auto take_frames = [&]() {
        while (avcodec_receive_frame(context, frame) >= 0) {
            const int w = frame->width;
            const int h = frame->height;
            to_rgb = sws_getCachedContext(to_rgb, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                          AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            rgb.assign(3 * static_cast<std::size_t>(w) * h, 0);
            std::uint8_t* out[4] = {rgb.data(), nullptr, nullptr, nullptr};
            const int out_stride[4] = {3 * w, 0, 0, 0};
            sws_scale(to_rgb, frame->data, frame->linesize, 0, h, out, out_stride);
            std::array<double, 3> up{}, low{};
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    auto& sum = y < h / 2 ? up : low;   // top-down rows: the upper half first
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * (static_cast<std::size_t>(y) * w + x) + c];
                }
            }
            const double half = static_cast<double>(w) * (h / 2);
            for (int c = 0; c < 3; ++c) {
                up[c] /= half;
                low[c] /= half;
            }
            movie.upper.push_back(up);
            movie.lower.push_back(low);
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == 0) {
            avcodec_send_packet(context, packet);
            take_frames();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    take_frames();
    sws_freeContext(to_rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&input);
    return movie;
}

// A bottom-up BGR frame: lower half red, upper half blue, rows padded to 4 bytes.
std::vector<std::uint8_t> red_lower_half(int width, int height, int& stride) {
    stride = (3 * width + 3) / 4 * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + static_cast<std::size_t>(row) * stride + 3 * x;
            if (row < height / 2) {
                p[2] = 255;   // red (blue-green-red order)
            } else {
                p[0] = 255;   // blue
            }
        }
    }
    return pixels;
}

// Cinepak codes 4 x 4 blocks from a reduced colour space with shared chroma;
// flat single-colour blocks come back within a few levels, 24 of 255 leaves
// room for the codebook's rounding and nothing for a wrong half or channel.
constexpr double colour_tolerance = 24.0;

void expect_colour(const std::array<double, 3>& got, std::array<double, 3> want, const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], colour_tolerance) << where << " channel " << c;
}

TEST(avi_recorder_test, creation_sets_the_record_and_touches_no_file) {
    k2test::scratch_dir dir;
    avi_recorder_reference current;
    EXPECT_EQ(avi_create_movie(current, (dir.path() / "movie").string(), "CVID", 30, 48, 64), 0);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->file_name, (dir.path() / "movie.avi").string());
    EXPECT_EQ(current->codec, 0x44495643u);   // 'C' lowest: "CVID" little-endian
    EXPECT_EQ(current->frame_rate, 30u);
    EXPECT_EQ(current->width, 64);
    EXPECT_EQ(current->height, 48);
    EXPECT_EQ(current->bits_per_pixel, 24);
    EXPECT_EQ(current->recorder_state, 1);
    EXPECT_EQ(current->frame_index, 0);
    EXPECT_EQ(current->last_error, "Method Succeeded");
    EXPECT_EQ(avi_close_movie(current), 0);
    EXPECT_FALSE(current);
    EXPECT_FALSE(fs::exists(dir.path() / "movie.avi"));
    // Without a recorder nothing is added and closing does nothing.
    EXPECT_EQ(avi_add_frame_pixels(current, nullptr, 0), -1);
    EXPECT_EQ(avi_close_movie(current), 0);
}

TEST(avi_recorder_test, a_codec_the_system_cannot_provide_fails_the_first_frame_and_every_later_one) {
    k2test::scratch_dir dir;
    const fs::path file = dir.path() / "movie.avi";
    avi_recorder_reference current;
    avi_create_movie(current, (dir.path() / "movie").string(), "XXXX", 30, 48, 64);
    int stride = 0;
    const auto frame = red_lower_half(64, 48, stride);
    EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), -1);
    EXPECT_EQ(current->last_error, "Unable to Create Compressed Stream: Check your CODEC options");
    EXPECT_EQ(current->recorder_state, 0);
    // The file was created before the codec was asked for, and released empty.
    ASSERT_TRUE(fs::exists(file));
    const auto size = fs::file_size(file);
    const auto time = fs::last_write_time(file);
    EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), -1);
    EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), -1);
    EXPECT_EQ(current->last_error, "Unable to Create Compressed Stream: Check your CODEC options");
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(fs::last_write_time(file), time);
    avi_close_movie(current);
}

TEST(avi_recorder_test, an_unwritable_folder_fails_with_the_movie_file_message) {
    k2test::scratch_dir dir;
    // A folder below a plain file cannot be written, not even by root.
    const fs::path blocker = dir.write("plain_file", "x");
    avi_recorder_reference current;
    avi_create_movie(current, (blocker / "movie").string(), "CVID", 30, 48, 64);
    int stride = 0;
    const auto frame = red_lower_half(64, 48, stride);
    EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), -1);
    EXPECT_EQ(current->last_error, "Unable to Create the Movie File");
    EXPECT_EQ(current->recorder_state, 0);
    avi_close_movie(current);
}

TEST(avi_recorder_test, sizes_that_cinepak_cannot_code_are_cropped_and_an_old_file_is_replaced) {
    k2test::scratch_dir dir;
    const fs::path file = dir.write("movie.avi", "an old file that is no movie at all");
    avi_recorder_reference current;
    avi_create_movie(current, (dir.path() / "movie").string(), "CVID", 30, 50, 66);
    int stride = 0;
    const auto frame = red_lower_half(66, 50, stride);
    EXPECT_EQ(stride, 200);   // 198 bytes of pixels padded to 200
    for (int k = 0; k < 3; ++k) EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), 0);
    EXPECT_EQ(current->frame_index, 3);
    EXPECT_EQ(current->last_error, "Method Succeeded");
    avi_close_movie(current);

    const movie_contents movie = read_movie(file);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.format, "avi");
    EXPECT_EQ(movie.width, 64);
    EXPECT_EQ(movie.height, 48);
    EXPECT_EQ(movie.upper.size(), 3u);
}

// A movie file that takes no byte (a link to /dev/full): the frame whose
// bytes cannot be written is the one that fails, with its message and the
// log line; the movie is then released and every later frame refused.
TEST(avi_recorder_test, a_frame_that_cannot_be_written_fails_itself) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    k2test::scratch_dir dir;
    fs::create_symlink("/dev/full", dir.path() / "movie.avi");
    avi_recorder_reference current;
    avi_create_movie(current, (dir.path() / "movie").string(), "CVID", 30, 48, 64);
    int stride = 0;
    const auto frame = red_lower_half(64, 48, stride);
    numerics::log_capture log;
    EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), -1);
    EXPECT_EQ(current->last_error, "Unable to Write Video Stream to the output Movie File");
    EXPECT_EQ(current->recorder_state, 0);
    EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), -1);
    EXPECT_EQ(avi_close_movie(current), 0);   // the failure was reported with its frame
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Error writing file: " +
                                                    (dir.path() / "movie.avi").string()});
}

// Frames that were written, then an output that fails before the index and
// trailer: the recording is reported as failed when it is closed.
TEST(avi_recorder_test, an_ending_that_cannot_be_written_fails_the_recording) {
    k2test::scratch_dir dir;
    avi_recorder_reference current;
    avi_create_movie(current, (dir.path() / "movie").string(), "CVID", 30, 48, 64);
    int stride = 0;
    const auto frame = red_lower_half(64, 48, stride);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(avi_add_frame_pixels(current, frame.data(), stride), 0);
    ASSERT_NE(current->file, nullptr);
    current->file->pb->error = AVERROR(EIO);
    numerics::log_capture log;
    EXPECT_EQ(avi_close_movie(current), -1);
    EXPECT_FALSE(current);
    EXPECT_EQ(log.lines(), std::vector<std::string>{" *** ERROR *** Error writing file: " +
                                                    (dir.path() / "movie.avi").string()});
}

// The whole path: frames drawn by OpenGL into the view's back buffer, read
// back by avi_add_frame before the swap, and decoded again.
TEST(avi_recorder_test, frames_drawn_by_the_view_come_back_from_the_movie) {
    K2_REQUIRE_DISPLAY();
    k2test::scratch_dir dir;
    const fs::path file = dir.path() / "round_trip.avi";
    constexpr int frames = 5;
    turbine_view_state view;
    view.window_width = 64;
    view.window_height = 48;
    int drawn = 0;
    int added_ok = 0;
    k2test::run_view(
        view,
        [&]() { avi_create_movie(view.movie, (dir.path() / "round_trip").string(), "CVID", 30, 48, 64); },
        [&]() {
            // Lower half red; upper half blue with a green level that tells
            // the frames apart (frames are coded side by side and must reach
            // the file in order). Drawn with scissored clears.
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0.0f, static_cast<float>(50 * drawn) / 255.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 64, 24);
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            if (avi_add_frame(view.movie) == 0) ++added_ok;
            flush_and_swap(view);
            if (++drawn == frames) close_view_window(view);
        });
    ASSERT_TRUE(view.movie);
    EXPECT_EQ(view.movie->last_error, "Method Succeeded");
    avi_close_movie(view.movie);
    EXPECT_EQ(added_ok, frames);

    const movie_contents movie = read_movie(file);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.format, "avi");
    EXPECT_EQ(movie.codec, AV_CODEC_ID_CINEPAK);
    EXPECT_EQ(movie.tag, pack_fourcc("cvid"));
    EXPECT_EQ(movie.rate.num, 30);
    EXPECT_EQ(movie.rate.den, 1);
    EXPECT_EQ(movie.width, 64);
    EXPECT_EQ(movie.height, 48);
    ASSERT_EQ(movie.upper.size(), static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        expect_colour(movie.upper[k], {0.0, 50.0 * k, 255.0}, "upper half");
        expect_colour(movie.lower[k], {255.0, 0.0, 0.0}, "lower half");
    }
}

}  // namespace
}  // namespace application
