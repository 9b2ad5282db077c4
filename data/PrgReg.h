#pragma once

#include "platform/registry/RegIniFile.h"

// The product's registry settings, below one key under either root.
class TPrgReg : public RegIniFile {
public:
    static const QString ProductKey; // "\Software\VornelSoft\QX2"

    explicit TPrgReg(Root root);
    // Sets the access rights, then opens the key (creating it when asked); true when it is open.
    bool OpenKeyAccess(const QString &key, bool canCreate, quint32 access);
};

// Created when the program starts, before the data module; user first, freed in reverse order.
extern TPrgReg *UserReg;
extern TPrgReg *MachineReg;
void createRegistryObjects();
void freeRegistryObjects();
