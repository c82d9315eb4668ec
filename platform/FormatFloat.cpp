#include "FormatFloat.h"
