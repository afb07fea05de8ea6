#pragma once
// Playing a WAV file image held in memory, through ALSA. Without a sound device the
// sound is dropped silently. Tests install a RecordingPlayer instead.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sound {

// The PCM data of a WAV image.
struct Wave {
    int channels = 0;
    int sample_rate = 0;
    int bits_per_sample = 0;  // 8 or 16
    std::vector<uint8_t> samples;
};

// Reads a RIFF/WAVE image of uncompressed PCM (8 or 16 bits). Every size in it is
// checked against the image. Returns false with a reason in error when it is not one.
bool parse_wave(const std::vector<uint8_t>& image, Wave& wave, std::string& error);

// Who plays the sounds: the ALSA player, or a test's double.
class Player {
  public:
    virtual ~Player() = default;
    // Plays the wave; synchronous returns when it has played, else at once. A new
    // sound stops the one still playing.
    virtual void play(const Wave& wave, bool synchronous) = 0;
    // Stops a sound that is still playing.
    virtual void stop() {}
};

// Installs a player (nullptr restores ALSA); the caller keeps ownership.
void set_player(Player* player);

// Plays a WAV image from memory. Returns false (with the reason) only when the image
// is not a playable WAV; a missing sound device is no failure.
bool play(const std::vector<uint8_t>& image, bool synchronous, std::string& error);
// Stops the sound still playing, if any.
void stop();

// Records every sound it is asked to play.
class RecordingPlayer : public Player {
  public:
    struct Played {
        Wave wave;
        bool synchronous = false;
    };
    void play(const Wave& wave, bool synchronous) override {
        played.push_back({wave, synchronous});
    }
    void stop() override { ++stops; }
    std::vector<Played> played;
    int stops = 0;
};

}  // namespace platform::sound
