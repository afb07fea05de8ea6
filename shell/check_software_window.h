#pragma once
// A window without controls that checks, when it loads, that no other copy of the
// program runs and that the control-box library is usable, then unloads itself.
// Nothing in the program loads it.
#include "platform/form.h"

class Form_check_software : public platform::Form {
  public:
    Form_check_software();

    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;
};
