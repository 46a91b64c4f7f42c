#include "report/engine/FrPainter.h"
