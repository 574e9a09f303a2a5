#include "ks3d_test_util.h"
TEST(Math, Placeholder) {
    SUCCEED();
}
