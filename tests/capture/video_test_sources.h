#pragma once
// Sources for tests: cameras with chosen names and formats that deliver frames only
// when told, installed as the machine's devices (the simulated camera follows them).
#include <memory>
#include <string>
#include <vector>

#include "platform/video.h"
#include "platform/video_simulated.h"

namespace kw::test {

class FakeCamera : public platform::video::Source {
  public:
    struct State {
        bool running = false;
        int started_format = -1;
        int starts = 0;
        Sink sink;
    };
    FakeCamera(std::string name, std::vector<platform::video::Format> formats,
               std::shared_ptr<State> state)
        : name_(std::move(name)), formats_(std::move(formats)), state_(std::move(state)) {}
    ~FakeCamera() override { stop(); }
    std::string friendly_name() const override { return name_; }
    std::string description() const override { return name_ + " description"; }
    std::string device_path() const override { return "/dev/fake-" + name_; }
    const std::vector<platform::video::Format>& formats() override { return formats_; }
    bool start(int index, Sink sink, std::string&) override {
        state_->running = true;
        state_->started_format = index;
        ++state_->starts;
        state_->sink = std::move(sink);
        return true;
    }
    void stop() override {
        state_->running = false;
        state_->sink = nullptr;
    }
    bool running() const override { return state_->running; }

  private:
    std::string name_;
    std::vector<platform::video::Format> formats_;
    std::shared_ptr<State> state_;
};

// A 1920x1080 format at the frame duration d (100-ns units).
inline platform::video::Format hd(int64_t d = 400000) {
    return {1920, 1080, d, platform::video::FOURCC_YUYV};
}

struct FakeDevice {
    std::string name;
    std::vector<platform::video::Format> formats;
    std::shared_ptr<FakeCamera::State> state = std::make_shared<FakeCamera::State>();
};

// Installs the devices (made anew at every enumeration, like hot-plugged hardware) and
// manual driving of the simulated camera; the destructor restores the real ones.
class FakeDevices {
  public:
    explicit FakeDevices(std::vector<FakeDevice> devices) : devices_(std::move(devices)) {
        platform::video::set_simulation_manual(true);
        platform::video::set_device_provider([this] {
            platform::video::SourceList list;
            for (const auto& d : devices_)
                list.push_back(std::make_unique<FakeCamera>(d.name, d.formats, d.state));
            return list;
        });
    }
    ~FakeDevices() {
        platform::video::set_device_provider(nullptr);
        platform::video::set_simulation_manual(false);
        platform::video::set_simulated_formats({});
    }
    FakeDevice& operator[](size_t i) { return devices_[i]; }

  private:
    std::vector<FakeDevice> devices_;
};

}  // namespace kw::test
