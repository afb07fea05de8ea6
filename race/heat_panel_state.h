#pragma once
// The state of one heat panel of the capture window, kept apart from the labels that
// show it: the panel's recording, whether it was made, the heat's start stamps, whether
// frames are being written into it, whether the heat is finished, and the JPEG room its
// start fixed. The [active_heats] entry of the panel is written from it.
#include <cstdint>
#include <string>

namespace kw::station {

struct HeatPanelState {
    // The recording's full path; empty when the panel has none.
    std::string path;
    // A recording was made by New file (or reloaded after a restart) and the heat is not
    // finished.
    bool created = false;
    // The start on the PC millisecond clock (capture tick of the newest frame when the
    // start came); 0 = not started in this run. Heats reloaded after a restart keep 0:
    // their start is the local one.
    int32_t start_pc_mill = 0;
    // The start in local milliseconds since midnight; 0 = none.
    int32_t start_local_mill = 0;
    // The start was taken back (the heat may be started again or finished).
    bool aborted = false;
    // Frames are being written into this panel's recording.
    bool capturing = false;
    bool finished = false;
    // The JPEG room of every frame record, fixed by the heat's start (0 = not known).
    int32_t jpeg_room = 0;
    // Starts registered: a question asked about one start tells it from a later one.
    uint32_t starts = 0;

    // The one judgement of "this heat is started", for a start of this run and one
    // reloaded after a restart alike: every start, abort, capture and announcement asks it.
    bool started() const { return start_pc_mill > 0 || start_local_mill > 0; }

    // What the file name label shows: the path, followed by " finished" once the heat is.
    std::string file_name_text() const;

    // The [active_heats] entry: a started heat's five fields (see started_entry); else
    // the file name text, so a finished or aborted heat's entry claims no start.
    std::string active_heats_entry(const std::string& heat_id) const;

    // New file made the recording at path.
    void made(const std::string& recording);
    // A start was stamped into the recording with this JPEG room.
    void start(int32_t pc_mill, int32_t local_mill, int32_t room);
    // The start was taken back.
    void abort();
    // The heat is finished; an empty panel stays empty.
    void finish();
    // Reloaded after a restart: started at a local time (0: its start was aborted), no PC
    // start in this run.
    void reload(const std::string& recording, int32_t local_mill, int32_t room);
};

}  // namespace kw::station
