import QtQuick
import Mozhou.Design

// The cover (or avatar) of an inspiration card: the URL unchanged, covering its box.
AppImage {
    fit: "cover"
}
