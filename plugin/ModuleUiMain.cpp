// The editor half of a module: the framework's UI glue for the format this target is built for.
#include "DistrhoUIMain.cpp"
