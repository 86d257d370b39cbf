// Every case of this program starts with no section loaded.
#include "tests/support/KFreshSections.h"
