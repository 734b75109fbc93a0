#pragma once

#include <QByteArray>

// QML scenes of the view tests that moc's tokenizer cannot read inside a file it scans.
namespace mz::test::scenes {
extern const QByteArray images;
extern const QByteArray richContent;
} // namespace mz::test::scenes
