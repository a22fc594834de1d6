#include "KVImage.h"
