import QtQuick
import QtTest
import QtQuick.Window
import BackEnd 1.0
import "qrc:/qml/screens"

// The licence screen: the notices of the program's resources in one scrolling text.
TestCase {
    name: "LicenseScreen"
    when: windowShown
    width: 1024
    height: 600

    Window {
        width: 1024
        height: 600
        visible: true
        LicenseScreen { id: lic }
    }
    Component {
        id: missing
        LicenseScreen { source: "no_such_notices.txt" }
    }

    function test_notices_loaded_and_scrollable() {
        compare(lic.pageTitle, "Software Licenses")
        const t = lic.noticesText
        const headings = ["---------- Qt ----------", "---------- JSON for Modern C++ (nlohmann-json) ----------",
                          "---------- Icons and dial ----------"]
        for (let i = 0; i < headings.length; ++i)
            verify(t.indexOf(headings[i]) >= 0, headings[i])
        // The licence texts in full, not only their names.
        verify(t.indexOf("GNU LESSER GENERAL PUBLIC LICENSE") >= 0)
        verify(t.indexOf("Version 3, 29 June 2007") >= 0)
        verify(t.indexOf("Permission is hereby granted, free of charge") >= 0)
        verify(t.indexOf("Niels Lohmann") >= 0)
        // The JSON library's bundled portability header and its public-domain dedication.
        verify(t.indexOf("Hedley") >= 0)
        verify(t.indexOf("Evan Nemerson") >= 0)
        verify(t.indexOf("CC0 1.0 Universal") >= 0)
        // What the program does not contain is not listed.
        verify(t.indexOf("Creative Commons Attribution-NoDerivs") < 0)
        // Wrapped to the view's width, taller than it, and the bar shows.
        compare(lic.view.contentWidth, lic.view.width)
        verify(lic.view.contentHeight > 10 * lic.view.height, "content " + lic.view.contentHeight)
        verify(lic.scrollBar.visible)
        // The bar moves the text; a new visit starts at the top.
        lic.scrollBar.position = 0.5
        verify(lic.view.contentY > 0)
        lic.visible = false
        lic.visible = true
        compare(lic.view.contentY, 0)
    }

    function test_unreadable_notices_say_so() {
        const s = createTemporaryObject(missing, this)
        compare(s.noticesText, "The licence notices could not be read.")
        // Only the notices folder is read.
        compare(BackEnd.read_notices("../App.qml"), "")
        compare(BackEnd.read_notices(".."), "")
        verify(BackEnd.read_notices("notices.txt").length > 0)
    }
}
