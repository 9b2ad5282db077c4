#include "app/Application.h"
#include "app/Startup.h"

int main(int argc, char **argv)
{
    QxApplication app(argc, argv);
    return runProgram(app);
}
