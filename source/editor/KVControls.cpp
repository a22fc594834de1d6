#include "KVControls.h"
