'use strict';
// Debian's chromium, found on PATH (or named by QX_CHROMIUM), started
// headless for the tests through playwright-core, which never downloads a
// browser of its own.

const fs = require('node:fs');
const path = require('node:path');

let chromium;
try {
    ({ chromium } = require('playwright-core'));
} catch (error) {
    throw new Error(`playwright-core is not installed: run "npm ci" in ${path.join(__dirname, '..')} ` +
        `(scripts/test.sh does): ${error.message}`);
}

function isExecutable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return fs.statSync(file).isFile();
    } catch {
        return false;
    }
}

// The browser's path, or null when there is none.
function findChromium() {
    if (process.env.QX_CHROMIUM) return isExecutable(process.env.QX_CHROMIUM) ? process.env.QX_CHROMIUM : null;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const file = path.join(dir || '.', name);
            if (isExecutable(file)) return file;
        }
    }
    return null;
}

// Chromium will not start as root with its sandbox, so only then is it
// turned off. The other flags keep it from reaching out to the network at
// start-up, which a closed network refuses.
function launchBrowser(executablePath) {
    const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
    return chromium.launch({
        executablePath,
        headless: true,
        chromiumSandbox: !asRoot,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
}

module.exports = { findChromium, launchBrowser };
