#pragma once
// The model-file text of the block-reader tests now lives with the shared test helpers; this path stays for
// the tests that include it.
#include "support/command_text.hpp"
