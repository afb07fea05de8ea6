/*
 * Parses a WAV image into PCM samples and hands them to the current player. The free play function
 * parses first, so the player it calls gets only a channel count, rate and sample size that passed
 * the checks, and the ALSA playback relies on that. That playback runs on the caller's thread or
 * on a single worker, which holds its own copy of the sound and is told to end through an atomic
 * flag.
 */
#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::sound {
namespace {

// Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more would
// reach the sign bit. The bytes 10 01 00 00 give 0x0110.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// ALSA prints its errors to stderr by default; this empty handler keeps a machine without a sound
// device quiet.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// Plays on the default ALSA device; an asynchronous sound plays on a helper thread
// that the next sound (or the program's end) stops and joins.
class AlsaPlayer : public Player {
  public:
    AlsaPlayer() { snd_lib_error_set_handler(quiet_alsa); }
    ~AlsaPlayer() override { stop(); }

    void play(const Wave& wave, bool synchronous) override {
        // The old worker must be joined first: assigning to a joinable std::thread terminates the
        // program, and resetting cancel_ too early would let the old sound play on.
        stop();
        if (synchronous) {
            // stop() has just left cancel_ true, so passing that flag would end this sound before
            // its first piece.
            std::atomic<bool> never{false};
            play_blocking(wave, never);
            return;
        }
        // The caller's wave may be gone once play returns, so the worker shares ownership of a
        // copy.
        auto copy = std::make_shared<Wave>(wave);
        cancel_ = false;
        worker_ = std::thread([this, copy] { play_blocking(*copy, cancel_); });
    }

    void stop() override {
        // The flag is set before the join, which would otherwise wait for the whole sound.
        cancel_ = true;
        if (worker_.joinable()) worker_.join();
    }

  private:
    static void play_blocking(const Wave& w, const std::atomic<bool>& cancel) {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;  // no device
        const snd_pcm_format_t format =
            w.bits_per_sample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The last two arguments allow ALSA to resample in software and ask for a latency of
        // 100000 microseconds, a tenth of a second.
        if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(w.channels),
                               static_cast<unsigned>(w.sample_rate), 1, 100000) < 0) {
            snd_pcm_close(pcm);
            return;
        }
        const size_t frame_bytes = static_cast<size_t>(w.channels) * (w.bits_per_sample / 8);
        // A frame is one sample for each channel. In 16-bit stereo it takes 4 bytes, so 1002 bytes
        // give 250 frames and the last 2 bytes are not played.
        const size_t frames = w.samples.size() / frame_bytes;
        size_t done = 0;
        while (done < frames && !cancel) {
            // Small pieces, so that a newer sound can cut this one short.
            const size_t n = std::min<size_t>(frames - done, 1024);
            snd_pcm_sframes_t r = snd_pcm_writei(pcm, w.samples.data() + done * frame_bytes, n);
            // After an underrun a successful recover returns 0, so done stays put and the same
            // piece is written again. A negative result ends the sound.
            if (r < 0) r = snd_pcm_recover(pcm, static_cast<int>(r), 1);
            if (r < 0) break;
            done += static_cast<size_t>(r);
        }
        // Drop discards what is still buffered, so a cancelled sound ends at once; drain waits
        // until the buffer has played.
        if (cancel)
            snd_pcm_drop(pcm);
        else
            snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
    }

    std::thread worker_;
    std::atomic<bool> cancel_{false};
};

Player* g_player = nullptr;

Player& player() {
    if (g_player) return *g_player;
    // Built on first use, so ALSA is left alone while an installed player takes the calls.
    static AlsaPlayer alsa;
    return alsa;
}

}  // namespace

bool parse_wave(const std::vector<uint8_t>& image, Wave& wave, std::string& error) {
    const size_t size = image.size();
    const uint8_t* p = image.data();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool have_fmt = false;
    // Filled separately, so the caller's wave is unchanged when parsing fails.
    Wave w;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const uint32_t len = le32(p + pos + 4);
        const size_t body = pos + 8;
        // The loop condition ensures body <= size, so the subtraction cannot wrap, and no sum with
        // the unchecked len is needed.
        if (len > size - body) {
            error = "chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(p + pos, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the chunk.
            if (len < 16) {
                error = "format chunk too short";
                return false;
            }
            const uint16_t tag = le16(p + body);
            w.channels = le16(p + body + 2);
            w.sample_rate = static_cast<int>(le32(p + body + 4));
            w.bits_per_sample = le16(p + body + 14);
            if (tag != 1 || (w.bits_per_sample != 8 && w.bits_per_sample != 16) || w.channels < 1 ||
                w.channels > 8 || w.sample_rate < 1000 || w.sample_rate > 192000) {
                error = "not 8 or 16-bit PCM";
                return false;
            }
            have_fmt = true;
        } else if (std::memcmp(p + pos, "data", 4) == 0) {
            if (!have_fmt) {
                error = "data before the format chunk";
                return false;
            }
            w.samples.assign(p + body, p + body + len);
            wave = std::move(w);
            return true;
        }
        // A chunk with body 20 and len 5 puts the next one at 26. Chunks other than the two
        // handled above are skipped this way.
        pos = body + len + (len & 1);  // chunks are padded to even sizes
    }
    error = have_fmt ? "no data chunk" : "no format chunk";
    return false;
}

void set_player(Player* p) {
    g_player = p;
}

void stop() {
    player().stop();
}

bool play(const std::vector<uint8_t>& image, bool synchronous, std::string& error) {
    Wave w;
    if (!parse_wave(image, w, error)) return false;
    player().play(w, synchronous);
    return true;
}

}  // namespace platform::sound
