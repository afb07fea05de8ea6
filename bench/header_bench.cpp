// The recording header: building, serialising and loading the default header, each
// reported as a ratio against a bare pugixml parse of the same text in the same run
// (counter "x_pugixml_parse": 1.0 means as fast as the bare parse).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <pugixml.hpp>
#include <string>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "header/xml_header.h"

namespace {

using Clock = std::chrono::steady_clock;

void set_startup_globals() {
    g_Kelpwave_Mode = true;
    g_Computer_Name = "FINISH-PC";
    g_CPU_Text = "CPU= 586 4 core 3.4GHz";
    g_Program_Name = "Kelpwave_HDMI, Full v.";
}

const kw::header::CaptureTexts kCapture{"Simulated race / 1920x1080 YUYV", "1920x1080, 25 fps", ""};

const std::string& default_text() {
    static const std::string text = [] {
        set_startup_globals();
        Cls_XML_header h;
        h.rgb(true);
        h.Create_Header(kCapture);
        return h.XML_string();
    }();
    return text;
}

// Nanoseconds of one bare pugixml parse of the default header text (best of 5 runs).
double bare_parse_ns() {
    static const double ns = [] {
        const std::string& text = default_text();
        const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata;
        double best = 1e300;
        for (int run = 0; run < 5; ++run) {
            constexpr int n = 2000;
            const auto t0 = Clock::now();
            for (int i = 0; i < n; ++i) {
                pugi::xml_document doc;
                benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), flags));
            }
            const double per =
                std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
            best = std::min(best, per);
        }
        return best;
    }();
    return ns;
}

// Runs body once per iteration and reports its time against the bare parse.
template <class Body>
void run_against_parse(benchmark::State& state, Body&& body) {
    const double base = bare_parse_ns();
    int64_t n = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        body();
        ++n;
    }
    const double per = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                       static_cast<double>(std::max<int64_t>(n, 1));
    state.counters["x_pugixml_parse"] = per / base;
    state.SetBytesProcessed(n * static_cast<int64_t>(default_text().size()));
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string& text = default_text();
    const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata;
    run_against_parse(state, [&] {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), flags));
    });
}

void BM_BuildDefaultHeader(benchmark::State& state) {
    set_startup_globals();
    Cls_XML_header h;
    h.rgb(true);
    run_against_parse(state, [&] { h.Create_Header(kCapture); });  // builds and serialises
}

void BM_SerialiseDefaultHeader(benchmark::State& state) {
    set_startup_globals();
    Cls_XML_header h;
    h.rgb(true);
    h.Create_Header(kCapture);
    run_against_parse(state, [&] { benchmark::DoNotOptimize(h.XML_string()); });
}

void BM_LoadDefaultHeader(benchmark::State& state) {
    const std::string& text = default_text();
    Cls_XML_header h;
    run_against_parse(state, [&] { h.XML_string(text); });  // parses, checks, serialises
}

void BM_ReadLaneResult(benchmark::State& state) {
    Cls_XML_header h;
    h.XML_string(default_text());
    run_against_parse(state, [&] { benchmark::DoNotOptimize(h.Heat_result(1, 15)); });
}

}  // namespace

BENCHMARK(BM_PugixmlParse);
BENCHMARK(BM_BuildDefaultHeader);
BENCHMARK(BM_SerialiseDefaultHeader);
BENCHMARK(BM_LoadDefaultHeader);
BENCHMARK(BM_ReadLaneResult);
int main(int argc, char** argv) {
    return kw::bench::run_all(argc, argv);
}
