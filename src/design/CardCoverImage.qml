import QtQuick
import Mozhou.Design

// The cover (or avatar) of an inspiration card: the URL unchanged, covering its box, decoded at its shown size.
AppImage {
    fit: "cover"
    decodeWidth: Math.ceil(width * pixelRatio)
    decodeHeight: Math.ceil(height * pixelRatio)
}
