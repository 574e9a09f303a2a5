// A library named as libavformat that has none of its functions.
extern "C" int fakeAvformatIsEmpty() {
    return 0;
}
