#include "OpenDialog.h"
