#include "app/startup.h"

// Quor reads no command-line arguments.
int main() { quor::app::run(); }
