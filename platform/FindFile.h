// Directory search: first, next, close.
#pragma once
