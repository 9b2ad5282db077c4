/*
 * Keeps the two registry objects behind global pointers, which are null before
 * createRegistryObjects and again after freeRegistryObjects.
 */
#include "data/PrgReg.h"

#include "common/ErrorSection.h"

const QString TPrgReg::ProductKey = QStringLiteral("\\Software\\VornelSoft\\QX2");

TPrgReg *UserReg = nullptr;
TPrgReg *MachineReg = nullptr;

namespace {
RegIniFile::Root marked(RegIniFile::Root root)
{
    // Called while the base class's argument is worked out, so the section is already set when
    // RegIniFile's constructor runs.
    setErrorSection(QStringLiteral("TPrgReg.Create"));
    return root;
}
} // namespace

TPrgReg::TPrgReg(Root root) : RegIniFile(marked(root)) {}

bool TPrgReg::OpenKeyAccess(const QString &key, bool canCreate, quint32 access)
{
    setAccess(access);
    return openKey(key, canCreate);
}

void createRegistryObjects()
{
    UserReg = new TPrgReg(RegIniFile::Root::CurrentUser);
    MachineReg = new TPrgReg(RegIniFile::Root::LocalMachine);
}

void freeRegistryObjects()
{
    delete MachineReg;
    MachineReg = nullptr;
    delete UserReg;
    UserReg = nullptr;
}
