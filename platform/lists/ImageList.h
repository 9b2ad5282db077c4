#pragma once

#include <QIcon>
#include <vector>

namespace ui {

// Pictures addressed by position, shared by menus, tool bars and grids.
class ImageList {
public:
    void setImage(int index, const QIcon &icon);
    QIcon image(int index) const;
    int count() const { return int(m_icons.size()); }

private:
    std::vector<QIcon> m_icons;
};

} // namespace ui
