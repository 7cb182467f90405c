#include "tools/mksetup/commands.h"

#include <cstddef>

const Command commands[] = {
    {nullptr, nullptr, nullptr},
};
