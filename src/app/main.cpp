#include "app/startup.h"

int main(int argc, char** argv) { return qav::app::runApplication(argc, argv); }
