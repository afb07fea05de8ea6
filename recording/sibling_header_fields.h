#pragma once
// Typed access to the header sections of the sibling products (dog race, golf), the
// traces' descriptions, the graph objects and the annotation lines: reads and lets of
// the recording's header document alone, given by the recording file object, which
// offers them as its own members. Lets change the document only unless marked
// "rewrites"; the gets marked "reports" report a failure when running as built and
// answer 0 or empty. This program's own recordings hold none of these sections, so on
// them each access fails or gives its fallback.
#include <cstdint>
#include <string>

#include "header/xml_header.h"

namespace kw::rec {

class SiblingHeaderFields {
  public:
    std::string Hond_event();
    void Hond_event(const std::string& v);
    std::string Hond_Heat_ID();
    void Hond_Heat_ID(const std::string& v);
    std::string Hond_Heat_Name();
    void Hond_Heat_Name(const std::string& v);
    std::string Hond_Heat_Length();  // empty when missing
    void Hond_Heat_Length(const std::string& v);
    std::string Hond_start_DateTime();
    void Hond_start_DateTime(const std::string& v);
    int32_t Hond_heat_start_local();
    void Hond_heat_start_local(int32_t v);
    int32_t Hond_start_HDMI_events();
    void Hond_start_HDMI_events(int32_t v);
    int32_t Hond_start_PC_mill();  // reports
    void Hond_start_PC_mill(int32_t v);
    std::string Hond_box_delay();  // "0" when missing; reports
    void Hond_box_delay(const std::string& v);
    std::string Hond_Split_compensation();
    void Hond_Split_compensation(const std::string& v);
    std::string Hond_Goal_Finish();
    void Hond_Goal_Finish(const std::string& v);
    std::string Hond_Goal_Split();
    void Hond_Goal_Split(const std::string& v);
    void Hond_split_firewire_ID(const std::string& v);
    void Hond_goal_firewire_ID(const std::string& v);
    std::string Hond_Dog_name(int16_t box);
    void Hond_Dog_name(int16_t box, const std::string& v);
    // split -1: the split time; any other value the finish time.
    int32_t Hond_Heat_time(int16_t box, int16_t split);  // reports
    void Hond_Heat_time(int16_t box, int16_t split, int32_t ms);
    int32_t Hond_Heat_Click_Time(int16_t box);  // reports
    void Hond_Heat_Click_Time(int16_t box, int32_t ms);
    int16_t Hond_heat_frame(int16_t box);  // reports
    void Hond_heat_frame(int16_t box, int16_t v);
    int16_t Hond_split_frame(int16_t box);
    void Hond_split_frame(int16_t box, int16_t v);
    bool Hond_dead_heat(int16_t box);
    void Hond_dead_heat(int16_t box, bool v);

    void Update_Player_Comment(int16_t unused, const std::string& v);  // rewrites
    std::string Player_Comment();
    std::string Venue();
    void Venue(const std::string& v);
    std::string Must_print();
    void Must_print(const std::string& v);
    bool Has_weight_data();
    bool Graded_active();
    void Graded_active(bool v);
    std::string Graded_at();
    void Graded_at(const std::string& v);
    std::string Grade_top();
    void Grade_top(const std::string& v);
    std::string Grade_toe();
    void Grade_toe(const std::string& v);
    std::string Grade_club();
    void Grade_club(const std::string& v);
    std::string Grade_comment();
    void Grade_comment(const std::string& v);
    std::string Grade_slice();  // empty when missing
    void Grade_slice(const std::string& v);
    std::string Grade_direction();  // empty when missing
    void Grade_direction(const std::string& v);
    int16_t Impact_field();
    int16_t Top_field();
    float model_size_factor();
    int16_t model_X_offset();
    int16_t model_Y_offset();
    std::string Model_FileName();
    // The golf model's values are not kept: each reads 0.
    int16_t Front_View_Width() const { return 0; }
    int16_t Front_View_Height() const { return 0; }
    int16_t impact_pos() const { return 0; }
    int16_t Impact_Time() const { return 0; }
    int16_t Model_frame_at_Impact() const { return 0; }
    int16_t model_Frame() const { return 0; }
    int16_t Weight_percent() const { return 0; }
    int16_t Club_Speed() const { return 0; }

    int32_t Trace_Color(int16_t channel);                    // 0 on any failure
    void Trace_Color(int16_t channel, int32_t colour);       // rewrites
    std::string Trace_Name(int16_t channel);                 // empty when missing
    void Trace_Name(int16_t channel, const std::string& v);  // rewrites
    bool Trace_Bezier(int16_t channel);                      // false when missing
    void Trace_Bezier(int16_t channel, bool v);              // rewrites
    int16_t Trace_Thickness(int16_t channel);                // 0 when missing
    void Trace_Thickness(int16_t channel, int16_t v);        // rewrites

    void Save_Graph_object(int16_t n, int16_t type, int16_t layer, int32_t colour,
                           int16_t line_type, int16_t line_width, bool filled, int16_t x1,
                           int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
                           int16_t y4);
    void Load_Graph_object(int16_t n, int16_t& type, int16_t& layer, int32_t& colour,
                           int16_t& line_type, int16_t& line_width, bool& filled, int16_t& x1,
                           int16_t& y1, int16_t& x2, int16_t& y2, int16_t& x3, int16_t& y3,
                           int16_t& x4, int16_t& y4);
    std::string anp_filename();
    void anp_filename(const std::string& v);
    int16_t anp_file_lines();
    void anp_file_lines(int16_t v);
    std::string anp_line(int16_t line);
    void anp_line(int16_t line, const std::string& v);

  protected:
    SiblingHeaderFields() = default;
    ~SiblingHeaderFields() = default;
    SiblingHeaderFields(const SiblingHeaderFields&) = delete;
    SiblingHeaderFields& operator=(const SiblingHeaderFields&) = delete;
    // The header document, made on first use, and its write into the recording.
    virtual Cls_XML_header& header() = 0;
    virtual void Write_XML_Header() = 0;
};

}  // namespace kw::rec
