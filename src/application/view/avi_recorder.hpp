#pragma once
// The movie recorder of the turbine view: frames that OpenGL has just drawn
// into the view's back buffer go into an AVI file.
//
// One recorder at a time, held by the caller's current-recorder reference
// (the turbine view keeps it in turbine_view_state). The movie file is created
// only when the first frame arrives; until the recorder is closed every frame
// goes to the file at the next sample index, 1/rate seconds apart, each one a
// key frame. Files are written with libavformat's AVI muxer; the codec is
// chosen by its four-character code through libavformat's table of RIFF video
// tags ("CVID" is Cinepak), and the frames are converted with libswscale.
//
// Failures are reported as -1 from avi_add_frame for the frame they belong
// to (each frame is coded and handed to the file before the call returns);
// the message of the failed step stays in last_error. A failed recorder
// refuses every further frame until it is closed, and a movie whose header
// was written is always finished (encoder drained, index and trailer
// written), so a stopped or failed movie still plays with the frames it got.
// A frame or an ending that could not be written also logs
// "*** ERROR *** Error writing file: " and the file name; a failed ending
// makes avi_close_movie return -1.
//
// GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace application {

struct avi_encoder_lane;

// Result codes of open_movie and write_frame (the window system's S_OK and E_FAIL).
inline constexpr std::int32_t movie_ok = 0;
inline constexpr std::int32_t movie_failed = static_cast<std::int32_t>(0x80004005u);

// last_error after creation.
inline constexpr std::string_view movie_no_error = "Method Succeeded";

struct avi_recorder_type {
    avi_recorder_type() = default;
    avi_recorder_type(const avi_recorder_type&) = delete;
    avi_recorder_type& operator=(const avi_recorder_type&) = delete;
    ~avi_recorder_type();

    std::int32_t frame_index = 0;            // sample index of the next frame

    // The open movie: the file (muxer and its output), its video stream, and
    // the encoder that frames are written through (its context,
    // compressed_stream, gives the stream its parameters), with the converter
    // from the read-back pixels to the encoder's pixel format.
    AVFormatContext* file = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* compressed_stream = nullptr;
    std::unique_ptr<avi_encoder_lane> lane;
    SwsContext* converter = nullptr;
    bool file_opened = false;                // the output file exists (created or replaced)
    bool header_written = false;             // the AVI header is out: the trailer must follow

    std::uint32_t frame_rate = 0;            // frames per second
    std::uint32_t codec = 0;                 // FOURCC, first character in the lowest byte
    std::string file_name;                   // the given name followed by ".avi"
    std::string last_error;                  // "Method Succeeded", then the last failure
    std::int32_t recorder_state = 1;         // 1 no frame yet, 2 writing, 0 failed
    std::int32_t width = 0;                  // frame size given at creation, pixels
    std::int32_t height = 0;
    std::int32_t bits_per_pixel = 24;
    // Size of the encoded picture: the frame, cropped at the top and right to
    // multiples of 4 for codecs that take only such sizes (Cinepak).
    std::int32_t movie_width = 0;
    std::int32_t movie_height = 0;
    std::vector<std::uint8_t> frame_buffer;  // pixels of the frame being added; empty between frames
};

using avi_recorder_reference = std::unique_ptr<avi_recorder_type>;

// FOURCC of four characters, the first in the lowest byte.
std::uint32_t pack_fourcc(std::string_view four_characters);

// Makes a new recorder for <name>.avi and makes it the current one (an
// earlier reference is replaced without closing it). codec holds four
// characters; rate in frames per second; height and width in pixels. No file
// is touched. Returns 0.
int avi_create_movie(avi_recorder_reference& current, std::string_view name, std::string_view codec,
                     int rate, int height, int width);

// Reads the frame just drawn from the current OpenGL context's read buffer
// (the back buffer), width x height pixels from the lower-left corner, and
// adds it to the movie. Needs a current context. 0 when the frame was written,
// -1 otherwise (also without a current recorder).
int avi_add_frame(avi_recorder_reference& current);

// The same for a frame already read: bottom-up rows of 24-bit pixels in blue,
// green, red order, row_stride bytes apart (at least 3 * width).
int avi_add_frame_pixels(avi_recorder_reference& current, const std::uint8_t* pixels, int row_stride);

// Finishes and releases the movie and deletes the current recorder. Returns 0,
// or -1 when the frames held back or the index and trailer could not be
// written.
int avi_close_movie(avi_recorder_reference& current);

// Steps of the recorder. open_movie creates (or replaces) the file, its
// stream and encoder and writes the header (it does not release the movie on
// failure: the frame handler does); write_frame converts and codes one frame
// at the next index and hands it to the file; a failure of write_frame
// releases the movie. Both return movie_ok or movie_failed with last_error
// set.
std::int32_t open_movie(avi_recorder_type& recorder, int width, int height, int bits_per_pixel);
std::int32_t write_frame(avi_recorder_type& recorder, int width, int height, const std::uint8_t* pixels,
                         int bits_per_pixel, int row_stride);
// State 0; when the header was written, drains the encoder into the file and
// writes the index and trailer; closes the file and frees everything the movie
// holds. false when a part of the ending could not be written.
bool release_movie(avi_recorder_type& recorder);

}  // namespace application
