#include "tessaryn/json.hpp"
