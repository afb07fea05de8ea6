#pragma once
// The one place where the parts of the program are connected: the shell's services
// registered for the parts below it, and the hooks of kw::part_hooks() connected to the
// parts that are built. main calls wire_program() once, before the start-up.
#include <string>
#include <vector>

namespace kw {

void wire_program();
// Undoes wire_program (tests).
void unwire_program();
// The parts in this program whose hooks wire_program must connect.
const std::vector<std::string>& built_parts();

}  // namespace kw
