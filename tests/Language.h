#pragma once

#include "app/Translations.h"

#include <QtTest>

// The console in Polish for as long as this lives, from the translation the build makes beside the
// program; English again afterwards.
struct PolishInterface {
    PolishInterface()
    {
        if (!installTranslations(QStringLiteral("pl"), QStringLiteral(QX_TRANSLATIONS_DIR)))
            qFatal("the Polish translation cannot be read from %s", QX_TRANSLATIONS_DIR);
    }
    ~PolishInterface() { removeTranslations(); }
    PolishInterface(const PolishInterface &) = delete;
    PolishInterface &operator=(const PolishInterface &) = delete;
};
