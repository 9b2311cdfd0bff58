import QtQuick
import QtTest
import QtQuick.Window
import BackEnd 1.0
import ZULEnums 1.0
import "qrc:/qml/screens"

// The main screen over the fake link.
TestCase {
    name: "MainScreen"
    when: windowShown
    width: 1024
    height: 600

    Window {
        width: 1024
        height: 600
        visible: true
        MainScreen { id: screen }
    }

    function poll() { BackEnd.update(ZULEnums.MainScreen) }
    function tiles() {
        const out = []
        const kids = screen.tileColumn.children
        for (let i = 0; i < kids.length; ++i)
            if (kids[i].objectName === "mwidg")
                out.push(kids[i])
        return out
    }
    function init() {
        probe.clearSent()
        probe.push({0: 1, 1: 2, 2: 3, 3: 1, 4: 2, 5: 3})
        poll()
    }

    // The tile showing slot chan now.
    function tileOf(chan) {
        for (const t of tiles())
            if (t.visible && t.chan === chan)
                return t
        return null
    }
    function unchooseAll() {
        for (let c = 0; c < 9; ++c)
            BackEnd.select_module(c, false)
    }

    function test_mask_of_selected_slots() {
        const ts = tiles()
        compare(ts.length, 9)
        unchooseAll()
        for (const chan of [0, 2, 5]) {
            const t = tileOf(chan)
            verify(t !== null, "tile of slot " + chan)
            t.choose(true)                  // (some are scrolled out of the list)
            verify(t.module_selected.checked)
        }
        mouseClick(screen.startBtn)
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), probe.cmd("run"))
        compare(probe.sentArg(0), 37)
    }

    function test_no_selection_sends_nothing() {
        unchooseAll()
        for (const t of tiles())
            verify(!t.module_selected.checked)
        compare(screen.selectedMask(), 0)
        mouseClick(screen.startBtn)
        compare(probe.sentCount(), 0)
        verify(screen.dryBtn.visible)
    }

    // The choice stays with the module when another connects and the tiles are sorted
    // again; a module that goes away is unchosen and its slot never sent.
    function test_choice_follows_the_module() {
        unchooseAll()
        probe.push({0: 1})                  // H2O alone in slot 0
        poll()
        const h2o = tileOf(0)
        verify(h2o !== null)
        mouseClick(h2o, 100, 60)
        verify(h2o.module_selected.checked)
        probe.push({0: 1, 1: 2})            // SF6 connects and sorts before H2O
        poll()
        verify(tileOf(1) !== null)
        verify(!tileOf(1).module_selected.checked)
        verify(tileOf(0).module_selected.checked)
        compare(screen.selectedMask(), 1)
        // Chosen through the tile itself: a tap while the sorted list still moves could land
        // on the tile that is passing under it.
        tileOf(1).choose(true)              // both chosen
        compare(screen.selectedMask(), 3)
        probe.push({0: 1})                  // SF6 goes away
        poll()
        compare(screen.selectedMask(), 1)
        for (const t of tiles())
            verify(!t.module_selected.checked || t.chan === 0, "only slot 0 checked")
        probe.push({0: 1, 1: 2})            // and comes back unchosen
        poll()
        verify(!tileOf(1).module_selected.checked)
        probe.clearSent()
        mouseClick(screen.startBtn)
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), probe.cmd("run"))
        compare(probe.sentArg(0), 1)
    }

    // A controller that stops publishing: within a few seconds the screen says so and shows
    // no reading as current; after the grace time the run ends on the screen and the
    // operator can leave; records that come back restore it.
    function test_controller_not_answering() {
        probe.push({0: 1, 1: 2}, 4)
        poll()
        verify(screen.running)
        verify(!screen.errorBar.visible)
        probe.advanceMs(2000)
        poll()
        verify(!screen.errorBar.visible)
        probe.advanceMs(1500)
        poll()
        verify(screen.errorBar.visible)
        compare(screen.errorBar.errText, "Controller Not Answering")
        compare(screen.guage.vesselReading, "--")
        compare(screen.guage.bagValue, "--")
        let shown = 0
        for (const t of tiles())
            if (t.visible) {
                ++shown
                compare(t.reading, "--")
            }
        compare(shown, 2)
        verify(screen.running)
        probe.advanceMs(7000)
        poll()
        verify(!screen.running)
        verify(screen.navBar.btn.visible)
        verify(screen.navBar.evacHoseBtn.visible)
        for (const t of tiles())
            verify(!t.visible)
        // A start goes nowhere: refused.
        probe.clearSent()
        mouseClick(screen.startBtn)
        compare(probe.sentCount(), 0)
        compare(screen.errorBar.errText, "Controller Not Answering")
        // Records again.
        probe.push({0: 1, 1: 2})
        poll()
        verify(!screen.errorBar.visible)
        compare(screen.guage.vesselReading, "14.50")
        verify(tileOf(0).visible)
        verify(tileOf(1).visible)
    }

    function test_run_visibility() {
        verify(screen.navBar.evacHoseBtn.visible)
        verify(screen.navBar.btn.visible)
        verify(screen.dryBtn.visible)
        verify(!screen.apbBtn.visible)
        verify(!screen.remainingBox.visible)
        probe.push({0: 1, 1: 2}, 4)
        poll()
        verify(!screen.navBar.evacHoseBtn.visible)
        verify(!screen.navBar.pumpBackBtn.visible)
        verify(!screen.navBar.btn.visible)
        verify(!screen.dryBtn.visible)
        verify(screen.apbBtn.visible)
        verify(screen.remainingBox.visible)
        compare(screen.elapsedTm, "10:10")
        compare(screen.apbBtn.btnText, screen.apbOn ? "Disable Auto Pumpback" : "Enable Auto Pumpback")
        // During the run the start button stops it.
        mouseClick(screen.startBtn)
        compare(probe.sentId(probe.sentCount() - 1), probe.cmd("cancel"))
    }

    function test_negative_vessel_pressure() {
        probe.push({0: 1}, 0, -5.25)
        poll()
        compare(screen.guage.vesselReading, "-5.25")
        compare(screen.guage.vesselDial.bar.value, 0)
        probe.push({0: 1}, 0, 120)
        poll()
        compare(screen.guage.vesselDial.bar.value, 120)
    }

    function test_aux_storage_shows_what_the_back_end_reports() {
        // Without a controller file the change cannot be saved: the box goes back.
        const box = screen.guage.auxCheckBox
        const before = box.checked
        mouseClick(box)
        compare(BackEnd.m_state_cfg.bag.external_bag_enabled !== 0, before)
        compare(box.checked, before)
    }

    function test_error_bar() {
        verify(!screen.errorBar.visible)
        probe.pushError(44)
        poll()
        verify(screen.errorBar.visible)
        mouseClick(screen.errorBar.clearBtn)
        compare(BackEnd.ms_data.error, "")
        verify(!screen.errorBar.visible)
    }

    function test_tiles_follow_rows() {
        const rows = BackEnd.module_data
        const ts = tiles()
        let shown = 0
        for (let i = 0; i < ts.length; ++i) {
            compare(ts[i].module_type, rows[i].type)
            compare(ts[i].visible, rows[i].is_visible)
            if (ts[i].visible) {
                ++shown
                verify(rows[i].type !== "DC")
            }
        }
        compare(shown, 6)
        // More tiles than the list shows: the scroll bar appears.
        // (the column lays its tiles out on the next frame)
        tryVerify(function() { return screen.tileList.contentHeight > screen.tileList.height })
    }
}
