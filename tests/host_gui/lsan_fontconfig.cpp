// fontconfig keeps its default configuration until FcFini, which the host
// never calls while faces may still be in use; LeakSanitizer reports it at
// exit. Nothing of ours is hidden by this.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
