// The ways of filling the caller fields: one record per BBSTYPE (drop-file
// readers, the local logon, the maintenance run), the table of all of them,
// and the helpers the text readers share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"

struct DropFileType {
    std::uint8_t code;      // drop_file_kind
    const char* bbs_type;   // the BBSTYPE value of the control file ("" for none)
    const char* file_name;  // the file as the door spells it ("" when none is read)
    void (*read)();         // fills the caller fields; may end the door
    // The drop file hands over this run's own line (an open descriptor, or
    // the line a setting names), which no hand-off record can carry: after
    // a plug-in the line stays the drop file's.
    bool hands_over_line = false;
};

// Defined beside their readers.
extern const DropFileType maintenance_run_type; // local_logon.cpp
extern const DropFileType local_logon_type;     // local_logon.cpp
extern const DropFileType quick_type;           // dropfile_dorinfo.cpp
extern const DropFileType rbbs_type;            // dropfile_dorinfo.cpp
extern const DropFileType dorinfo1_type;        // dropfile_dorinfo.cpp
extern const DropFileType pcb12_type;           // dropfile_pcboard.cpp
extern const DropFileType pcb14_type;           // dropfile_pcboard.cpp
extern const DropFileType pcb15_type;           // dropfile_pcboard.cpp
extern const DropFileType wwiv_type;            // dropfile_chain_txt.cpp
extern const DropFileType phoenix_type;         // dropfile_info_bbs.cpp
extern const DropFileType door_sys_type;        // dropfile_door_sys.cpp
extern const DropFileType spitfire_type;        // dropfile_sfdoors.cpp
extern const DropFileType jumper_type;          // dropfile_jumper.cpp
extern const DropFileType tribbs_type;          // dropfile_tribbs.cpp
extern const DropFileType door32_type;          // dropfile_door32.cpp

inline const DropFileType* const drop_file_types[] = {
    &maintenance_run_type, &local_logon_type, &quick_type, &pcb12_type, &wwiv_type,
    &pcb15_type, &rbbs_type, &phoenix_type, &dorinfo1_type, &pcb14_type,
    &door_sys_type, &spitfire_type, &jumper_type, &tribbs_type, &door32_type,
};

// The record of a drop_file_kind code, or nullptr.
const DropFileType* drop_file_type_by_code(std::uint8_t code);
// The record of an (upper-case) BBSTYPE value, or nullptr.
const DropFileType* drop_file_type_by_name(std::string_view bbs_type);

// Fills the caller fields by drop_file_kind, then upper-cases the names,
// takes up out.inf when it is this node's and this caller's own hand-off,
// sets ansi_capable and caps the minutes.
void read_caller_info();

// ---- Shared by the text readers

// The lines of a drop file, numbered from 1; a line past the end is empty.
struct DropFileLines {
    std::vector<Text> lines;
    const Text& operator[](std::size_t line) const;
};

// Writes the "Opening" line (unless empty), opens drop_file_dir + file_name
// and reads its first line_count lines.  A file that cannot be opened ends
// the door with "ERROR: " + error_message.
DropFileLines read_drop_file(std::string_view file_name, std::string_view opening_line,
                             std::string_view error_message, std::size_t line_count);

// The first word, and every later non-space character run together.
struct SplitName {
    std::string first;
    std::string rest;
};
SplitName split_name(std::string_view text);

// The caller's names from a drop file that gives the whole name: the first
// and last name split from it, the whole name kept as it stands.
void set_caller_name(std::string_view whole);
// The caller's names from a drop file that gives them apart; the whole
// name is the two with a space between.
void set_caller_names(std::string_view first, std::string_view last);

// "A".."Z" for nodes 10..35, otherwise the decimal digits.
std::string node_suffix(std::uint8_t node);
