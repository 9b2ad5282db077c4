/*
 * Keeps icons by index; positions never set read as null icons.
 */
#include "platform/lists/ImageList.h"

namespace ui {

void ImageList::setImage(int index, const QIcon &icon)
{
    if (index < 0) return;
    // Index 3 on an empty list makes four entries.
    if (size_t(index) >= m_icons.size()) m_icons.resize(size_t(index) + 1);
    m_icons[size_t(index)] = icon;
}

QIcon ImageList::image(int index) const
{
    return index >= 0 && size_t(index) < m_icons.size() ? m_icons[size_t(index)] : QIcon();
}

} // namespace ui
