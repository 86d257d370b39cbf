/*
 * Defines the shared parameter array; every entry starts at 0.
 */
#include "voip/KGlobalParameters.h"

int32_t GlobalParameters[GlobalParameterCount] = {};
