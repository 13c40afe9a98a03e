// Starts the page: the picture, the controls, the script interface, and
// the showcase example.
import * as engine from './engine.js';
import { attachScreen, paintFrame } from './screen.js';
import { installControls, openExample } from './controls.js';
import { installScriptInterface } from './script_api.js';
import { installAids, aidsReady } from './aids.js';

installScriptInterface();
installAids();
installControls();
await engine.loadEngine(paintFrame);
attachScreen(document.getElementById('screen'), engine.palette());
aidsReady();
engine.engineReady();
if (engine.openedCount() === 0) openExample(1, true);
