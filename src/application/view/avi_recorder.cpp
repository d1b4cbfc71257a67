#include "application/view/avi_recorder.hpp"

#include <GL/gl.h>

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "numerics/log.hpp"

namespace application {

// The encoder with the picture it codes and the packets it made of it.
struct avi_encoder_lane {
    AVCodecContext* encoder = nullptr;
    AVFrame* picture = nullptr;
    std::vector<AVPacket*> packets;

    ~avi_encoder_lane() {
        for (AVPacket*& p : packets) av_packet_free(&p);
        av_frame_free(&picture);
        avcodec_free_context(&encoder);
    }
};

namespace {

constexpr std::string_view error_converter = "Unable to Create Compatible DC";
constexpr std::string_view error_memory = "Unable to Allocate Memory on Heap";
constexpr std::string_view error_file = "Unable to Create the Movie File";
constexpr std::string_view error_stream = "Unable to Create Video Stream in the Movie File";
constexpr std::string_view error_codec = "Unable to Create Compressed Stream: Check your CODEC options";
constexpr std::string_view error_format = "Unable to Set Video Stream Format";
constexpr std::string_view error_write = "Unable to Write Video Stream to the output Movie File";

std::int32_t fail(avi_recorder_type& recorder, std::string_view message) {
    // last_error holds at most 259 characters.
    recorder.last_error = std::string(message.substr(0, 259));
    return movie_failed;
}

// Codes the lane's picture (or drains its encoder when flushing) and keeps
// the packets.
bool code_picture(avi_encoder_lane& lane, bool flushing) {
    if (avcodec_send_frame(lane.encoder, flushing ? nullptr : lane.picture) < 0) return false;
    for (;;) {
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr) return false;
        const int got = avcodec_receive_packet(lane.encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            av_packet_free(&packet);
            return true;
        }
        if (got < 0) {
            av_packet_free(&packet);
            return false;
        }
        lane.packets.push_back(packet);
    }
}

// Hands the lane's packets to the file. false when a write failed.
bool write_packets(avi_recorder_type& recorder, avi_encoder_lane& lane) {
    bool ok = true;
    for (AVPacket*& packet : lane.packets) {
        if (ok && recorder.header_written) {
            av_packet_rescale_ts(packet, lane.encoder->time_base, recorder.stream->time_base);
            packet->stream_index = recorder.stream->index;
            ok = av_interleaved_write_frame(recorder.file, packet) >= 0;
        }
        av_packet_free(&packet);
    }
    lane.packets.clear();
    // The frame's bytes go to the file now: a failed write shows in the
    // output's error for this frame, not for a later one or the ending.
    if (ok && recorder.header_written) {
        avio_flush(recorder.file->pb);
        ok = recorder.file->pb->error >= 0;
    }
    return ok;
}

// A movie whose frames or ending could not be written is logged like every
// other file that could not be written.
void log_write_failure(const avi_recorder_type& recorder) {
    numerics::log("*** ERROR *** Error writing file: ", recorder.file_name);
}

// The frame handlers, indexed by recorder_state.
using frame_handler = std::int32_t (*)(avi_recorder_type&, int, int, const std::uint8_t*, int, int);

std::int32_t handle_failed(avi_recorder_type&, int, int, const std::uint8_t*, int, int) {
    return movie_failed;
}

std::int32_t handle_first(avi_recorder_type& recorder, int width, int height, const std::uint8_t* pixels,
                          int bits_per_pixel, int row_stride) {
    if (open_movie(recorder, width, height, bits_per_pixel) != movie_ok) {
        release_movie(recorder);
        return movie_failed;
    }
    recorder.recorder_state = 2;
    return write_frame(recorder, width, height, pixels, bits_per_pixel, row_stride);
}

std::int32_t handle_writing(avi_recorder_type& recorder, int width, int height, const std::uint8_t* pixels,
                            int bits_per_pixel, int row_stride) {
    return write_frame(recorder, width, height, pixels, bits_per_pixel, row_stride);
}

constexpr frame_handler frame_handlers[3] = {handle_failed, handle_first, handle_writing};

}  // namespace

avi_recorder_type::~avi_recorder_type() { release_movie(*this); }

std::uint32_t pack_fourcc(std::string_view four_characters) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4 && i < four_characters.size(); ++i) {
        code |= static_cast<std::uint32_t>(static_cast<unsigned char>(four_characters[i])) << (8 * i);
    }
    return code;
}

int avi_create_movie(avi_recorder_reference& current, std::string_view name, std::string_view codec,
                     int rate, int height, int width) {
    current.reset(new (std::nothrow) avi_recorder_type);
    if (!current) return 0;
    avi_recorder_type& recorder = *current;
    recorder.file_name = std::string(name) + ".avi";
    recorder.codec = pack_fourcc(codec);
    recorder.frame_rate = static_cast<std::uint32_t>(rate);
    recorder.last_error = std::string(movie_no_error);
    recorder.recorder_state = 1;
    recorder.width = width;
    recorder.height = height;
    recorder.bits_per_pixel = 24;
    return 0;
}

int avi_add_frame(avi_recorder_reference& current) {
    if (!current) return -1;
    avi_recorder_type& recorder = *current;
    // The drawing of the frame must be complete before it is read.
    glFlush();
    glFinish();
    // Rows arrive padded to the pack alignment (4 by default); the buffer is
    // sized from the frame and its padded rows, so no window or screen size
    // can make the read overrun it.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment < 1) alignment = 1;
    const int width = recorder.width > 0 ? recorder.width : 0;
    const int height = recorder.height > 0 ? recorder.height : 0;
    const int row_bytes = 3 * width;
    const int row_stride = (row_bytes + alignment - 1) / alignment * alignment;
    try {
        recorder.frame_buffer.assign(static_cast<std::size_t>(row_stride) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    GLint row_length = 0;
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (width > 0 && height > 0) {
        glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, recorder.frame_buffer.data());
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    const int result = avi_add_frame_pixels(current, recorder.frame_buffer.data(), row_stride);
    recorder.frame_buffer.clear();
    recorder.frame_buffer.shrink_to_fit();
    return result;
}

int avi_add_frame_pixels(avi_recorder_reference& current, const std::uint8_t* pixels, int row_stride) {
    if (!current) return -1;
    avi_recorder_type& recorder = *current;
    int state = recorder.recorder_state;
    if (state < 0 || state > 2) state = 0;
    const std::int32_t result = frame_handlers[state](recorder, recorder.width, recorder.height, pixels,
                                                      recorder.bits_per_pixel, row_stride);
    return result == movie_ok ? 0 : -1;
}

int avi_close_movie(avi_recorder_reference& current) {
    if (!current) return 0;
    current->frame_buffer.clear();
    // A movie whose ending could not be written is a failed recording.
    const bool finished = release_movie(*current);
    if (!finished) log_write_failure(*current);
    current.reset();
    return finished ? 0 : -1;
}

std::int32_t open_movie(avi_recorder_type& recorder, int width, int height, int bits_per_pixel) {
    if (bits_per_pixel != 24) return fail(recorder, error_format);

    // The encoder and its picture.
    recorder.lane.reset(new (std::nothrow) avi_encoder_lane);
    if (!recorder.lane) return fail(recorder, error_memory);
    avi_encoder_lane& lane = *recorder.lane;
    lane.picture = av_frame_alloc();
    if (lane.picture == nullptr) return fail(recorder, error_memory);

    // The file: AVI muxer, created or replaced.
    if (avformat_alloc_output_context2(&recorder.file, nullptr, "avi", recorder.file_name.c_str()) < 0 ||
        recorder.file == nullptr) {
        recorder.file = nullptr;
        return fail(recorder, error_file);
    }
    if (avio_open(&recorder.file->pb, recorder.file_name.c_str(), AVIO_FLAG_WRITE) < 0) {
        return fail(recorder, error_file);
    }
    recorder.file_opened = true;

    // The video stream: time base 1/rate, so sample index = time stamp.
    const int rate = recorder.frame_rate > 0 ? static_cast<int>(recorder.frame_rate) : 1;
    recorder.stream = avformat_new_stream(recorder.file, nullptr);
    if (recorder.stream == nullptr) return fail(recorder, error_stream);
    recorder.stream->time_base = AVRational{1, rate};
    recorder.stream->avg_frame_rate = AVRational{rate, 1};
    av_dict_set(&recorder.stream->metadata, "title", "Video Stream", 0);

    // The encoder named by the FOURCC.
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID codec_id = av_codec_get_id(tags, recorder.codec);
    const AVCodec* encoder = codec_id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(codec_id);
    if (encoder == nullptr) return fail(recorder, error_codec);
    // Cinepak codes the picture in 4 x 4 blocks and takes no other sizes; the
    // frame is cropped (at most 3 columns on the right and 3 rows at the top)
    // rather than failing the movie.
    recorder.movie_width = width;
    recorder.movie_height = height;
    if (codec_id == AV_CODEC_ID_CINEPAK) {
        recorder.movie_width = width / 4 * 4;
        recorder.movie_height = height / 4 * 4;
    }
    AVPixelFormat pixel_format = AV_PIX_FMT_BGR24;
    if (encoder->pix_fmts != nullptr) {
        pixel_format = avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
    }
    if (recorder.movie_width <= 0 || recorder.movie_height <= 0) return fail(recorder, error_codec);
    lane.encoder = avcodec_alloc_context3(encoder);
    if (lane.encoder == nullptr) return fail(recorder, error_memory);
    AVCodecContext& context = *lane.encoder;
    context.width = recorder.movie_width;
    context.height = recorder.movie_height;
    context.time_base = AVRational{1, rate};
    context.framerate = AVRational{rate, 1};
    context.gop_size = 1;   // every frame a key frame
    context.pix_fmt = pixel_format;
    context.thread_count = 0;   // the encoder's own threads, where it has any
    if (recorder.file->oformat->flags & AVFMT_GLOBALHEADER) context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (codec_id == AV_CODEC_ID_CINEPAK) {
        // Three strips per frame, as old players expect, without trying
        // fewer: half the coding time of the encoder's own search.
        av_dict_set(&options, "min_strips", "3", 0);
        av_dict_set(&options, "max_strips", "3", 0);
    }
    const int opened = avcodec_open2(lane.encoder, encoder, &options);
    av_dict_free(&options);
    if (opened < 0) return fail(recorder, error_codec);
    lane.picture->format = pixel_format;
    lane.picture->width = recorder.movie_width;
    lane.picture->height = recorder.movie_height;
    recorder.compressed_stream = lane.encoder;

    // Read-back pixels (24-bit, blue-green-red) to the encoder's format.
    recorder.converter = sws_getContext(recorder.movie_width, recorder.movie_height, AV_PIX_FMT_BGR24,
                                        recorder.movie_width, recorder.movie_height, context.pix_fmt,
                                        SWS_POINT, nullptr, nullptr, nullptr);
    if (recorder.converter == nullptr) return fail(recorder, error_converter);
    if (av_frame_get_buffer(lane.picture, 0) < 0) return fail(recorder, error_memory);

    // Stream format and the file header.
    if (avcodec_parameters_from_context(recorder.stream->codecpar, recorder.compressed_stream) < 0) {
        return fail(recorder, error_format);
    }
    recorder.stream->codecpar->codec_tag = 0;   // the muxer's own tag for the codec ("cvid")
    if (avformat_write_header(recorder.file, nullptr) < 0) return fail(recorder, error_format);
    recorder.header_written = true;
    return movie_ok;
}

std::int32_t write_frame(avi_recorder_type& recorder, int width, int height, const std::uint8_t* pixels,
                         int bits_per_pixel, int row_stride) {
    const std::int32_t index = recorder.frame_index;
    ++recorder.frame_index;
    const auto failed = [&recorder]() {
        fail(recorder, error_write);
        log_write_failure(recorder);
        release_movie(recorder);
        return movie_failed;
    };
    if (recorder.compressed_stream == nullptr || !recorder.lane || pixels == nullptr || bits_per_pixel != 24 ||
        width < recorder.movie_width || height < recorder.movie_height || row_stride < 3 * width) {
        return failed();
    }
    avi_encoder_lane& lane = *recorder.lane;
    if (av_frame_make_writable(lane.picture) < 0) return failed();
    // The rows come bottom-up; the encoder takes them top-down. Starting at the
    // top row of the kept lower-left part with a negative stride flips them.
    const std::uint8_t* top_row = pixels + static_cast<std::ptrdiff_t>(recorder.movie_height - 1) * row_stride;
    const std::uint8_t* const source[4] = {top_row, nullptr, nullptr, nullptr};
    const int source_stride[4] = {-row_stride, 0, 0, 0};
    if (sws_scale(recorder.converter, source, source_stride, 0, recorder.movie_height, lane.picture->data,
                  lane.picture->linesize) != recorder.movie_height) {
        return failed();
    }
    lane.picture->pts = index;
    lane.picture->pict_type = AV_PICTURE_TYPE_I;
    // The frame is coded and handed to the file before the call returns, so
    // a failure is reported for the frame it belongs to.
    if (!code_picture(lane, false) || !write_packets(recorder, lane)) return failed();
    return movie_ok;
}

bool release_movie(avi_recorder_type& recorder) {
    recorder.recorder_state = 0;
    // Whatever the encoder holds back, then the index and trailer, so that the
    // frames written so far play.
    bool ok = true;
    if (recorder.header_written) {
        avi_encoder_lane* lane = recorder.lane.get();
        if (lane != nullptr && lane->encoder != nullptr && avcodec_is_open(lane->encoder)) {
            ok = code_picture(*lane, true);
            ok = write_packets(recorder, *lane) && ok;
        }
        ok = av_write_trailer(recorder.file) >= 0 && ok;
        recorder.header_written = false;
    }
    if (recorder.converter != nullptr) {
        sws_freeContext(recorder.converter);
        recorder.converter = nullptr;
    }
    recorder.lane.reset();
    recorder.compressed_stream = nullptr;
    recorder.stream = nullptr;
    if (recorder.file != nullptr) {
        if (recorder.file_opened) ok = avio_closep(&recorder.file->pb) >= 0 && ok;
        avformat_free_context(recorder.file);
        recorder.file = nullptr;
    }
    recorder.file_opened = false;
    return ok;
}

}  // namespace application
