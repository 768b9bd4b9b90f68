#pragma once
// Whether every caption of a dialog is drawn whole. Each label and check box is painted again
// with room to spare, and ink outside its real size is a caption the dialog cuts:
// - three times as tall: a top-aligned label's ink below its height (glyphs taller than the
//   line, or a caption that wraps onto a line there is no room for); a check box's caption,
//   centred, taller than the box;
// - three times as wide, for captions that do not wrap: ink right of the real width.

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMetaType>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/dialog_template.h"

namespace tavrin::test {

// The bounding box of what differs from the image's bottom-right pixel (the background).
inline QRect InkBox(const QImage& image) {
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// control painted at size (its own size is put back).
inline QImage PaintedAt(QWidget* control, QSize size) {
    const QSize own = control->size();
    control->resize(size);
    QImage image = control->grab().toImage();
    control->resize(own);
    return image;
}

// The captions of dialog's labels and check boxes that are cut, as "CAPTION: how". With
// shotDir, each cut caption's roomy painting is saved there as a PNG.
inline QStringList CutCaptions(QWidget* dialog, const QString& shotDir = {}) {
    QStringList cut;
    auto report = [&](const QString& caption, const QString& how, const QImage& shot) {
        cut << caption + QStringLiteral(": ") + how;
        if (shotDir.isEmpty()) return;
        QDir().mkpath(shotDir);
        shot.save(QDir(shotDir).filePath(QStringLiteral("cut-%1.png").arg(cut.size())));
    };
    for (QWidget* control : dialog->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(control);
        auto* check = qobject_cast<QCheckBox*>(control);
        const QString caption = label ? label->text() : check ? check->text() : QString();
        if (caption.isEmpty() || !control->isVisibleTo(dialog)) continue;
        const QSize size = control->size();
        const QImage tall = PaintedAt(control, {size.width(), size.height() * 3});
        const QRect tallInk = InkBox(tall);
        if (label && tallInk.bottom() >= size.height())
            report(caption, QStringLiteral("ink below its height"), tall);
        if (check && tallInk.height() > size.height())
            report(caption, QStringLiteral("taller than its box"), tall);
        if (label && label->wordWrap()) continue;
        const QImage wide = PaintedAt(control, {size.width() * 3, size.height()});
        if (InkBox(wide).right() >= size.width())
            report(caption, QStringLiteral("ink right of its width"), wide);
    }
    return cut;
}

// Makes a dialog to look at (a row of a test's table).
using DialogMaker = std::function<std::unique_ptr<QWidget>()>;

// A plain widget built from the template, as a dialog's constructor builds it.
inline DialogMaker FromTemplate(const ui::DialogTemplate& tpl) {
    return [tpl] {
        auto dialog = std::make_unique<QWidget>();
        ui::BuildDialog(dialog.get(), tpl);
        return dialog;
    };
}

// The cut captions of the dialog that make builds, for the current row of a table of
// DialogMakers; the row's shots go to shotPrefix followed by its tag.
inline QStringList CutCaptionsOfRow(const DialogMaker& make, const QString& shotPrefix) {
    const std::unique_ptr<QWidget> dialog = make();
    return CutCaptions(dialog.get(), shotPrefix + QString::fromLatin1(QTest::currentDataTag()));
}

}  // namespace tavrin::test

Q_DECLARE_METATYPE(tavrin::test::DialogMaker)
