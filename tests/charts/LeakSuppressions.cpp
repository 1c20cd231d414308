// fontconfig keeps its font cache until the process ends, which
// LeakSanitizer reports as leaks when Qt loads fonts; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
