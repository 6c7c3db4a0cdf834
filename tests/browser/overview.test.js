'use strict';
// The overview page in a real browser (Debian's chromium, driven through the
// DevTools protocol by playwright-core): the pages of the demo recording, of
// a 200,000-step recording and of a run in one source without time stamps
// load without a page error or a console error,
// draw one column per slice and one legend entry per source drawn, name the
// right function when a column is hovered, and draw from the JSON they hold,
// which is the JSON output. A screenshot is taken (QX_OVERVIEW_SCREENSHOT
// names where; README's picture is one).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { execFileSync } = require('node:child_process');
const { findChromium, launchBrowser } = require('./lib/browser');

const root = process.env.QX_SOURCE_DIR || path.resolve(__dirname, '../..');
const binary = process.env.QX_BINARY || path.join(root, 'build/app/qxreplay');
const chromiumPath = findChromium();
const skip = chromiumPath ? false
    : 'chromium is not on PATH (Debian package chromium, which scripts/test.sh installs; or set QX_CHROMIUM)';
const kColumnLimit = 1600;

let work;
let browser;

// Moments of execution 1 in the order of the run, with their function and source.
const kMoments = " FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON SM.STACKFRAMEID = SF.ID" +
    " INNER JOIN SOURCE ON SOURCEID = SOURCE.ID" +
    " INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = 1";

function query(database, sql) {
    const out = execFileSync('sqlite3', ['-json', database, sql], { encoding: 'utf8' });
    return out.trim() === '' ? [] : JSON.parse(out);
}

// A recording's work directory, its overview as a page and as JSON.
function overviewOf(name, makeRecording) {
    const dir = path.join(work, name);
    fs.mkdirSync(dir);
    const database = path.join(dir, 'tmp.rpl');
    makeRecording(database);
    const page = path.join(dir, 'overview.html');
    const json = path.join(dir, 'overview.json');
    for (const file of [page, json]) {
        execFileSync(binary, ['--overview', file, '--tempDir', dir, '--execId', '1'],
            { env: { ...process.env, TMPDIR: work }, stdio: ['ignore', 'ignore', 'inherit'] });
    }
    const moments = query(database, 'SELECT COUNT(*) AS n' + kMoments)[0].n;
    return { database, page, json, moments, data: JSON.parse(fs.readFileSync(json, 'utf8')) };
}

const recordings = {};

// The recording tables as the tests' support code creates them.
function schemaSql() {
    const support = fs.readFileSync(path.join(root, 'tests/support/Recording.cpp'), 'utf8');
    return support.match(/R"sql\(([\s\S]*?)\)sql"/)[1];
}

// Ten moments in one source, MAIN calling WORK, none with a time stamp.
function plainRunSql() {
    let sql = schemaSql() + "INSERT INTO SOURCE VALUES (1, 'ONLY.QX', '');\n" +
        "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 1, 'WORK');\n";
    for (let i = 1; i <= 10; ++i) {
        const inWork = i % 3 === 0;
        sql += `INSERT INTO STACK_MOMENT VALUES (${i}, ${inWork ? 2 : 1}, ${i}, ${inWork ? 2 : 1}, ${i}, NULL);\n` +
            `INSERT INTO TIMELINE VALUES (${i}, 1, ${i});\n`;
    }
    return sql;
}

before(async () => {
    if (skip) return;
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-overview-'));
    const demoSql = fs.readFileSync(path.join(root, 'examples/demo/recording.sql'), 'utf8');
    recordings.demo = overviewOf('demo', (db) => execFileSync('sqlite3', [db], { input: demoSql }));
    recordings.long = overviewOf('long', (db) =>
        execFileSync('bash', [path.join(root, 'bench/make_recording.sh'), '200000', db]));
    recordings.plain = overviewOf('plain', (db) => execFileSync('sqlite3', [db], { input: plainRunSql() }));
    browser = await launchBrowser(chromiumPath);
});

after(async () => {
    if (browser) await browser.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Opens a page, keeping every page error and console error it gives.
async function open(file) {
    const page = await browser.newPage({ viewport: { width: 1900, height: 1000 } });
    const problems = [];
    page.on('pageerror', (error) => problems.push('pageerror: ' + error.message));
    page.on('console', (message) => {
        if (message.type() === 'error') problems.push('console error: ' + message.text());
    });
    page.on('request', (request) => {
        if (!request.url().startsWith('file:')) problems.push('request: ' + request.url());
    });
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
    return { page, problems };
}

// The tooltip's text while the mouse is over column i of the chart, at the
// first whole pixel inside it (the viewport leaves each column a pixel at least).
async function hoverColumn(page, i) {
    const box = await page.locator(`#chart .col[data-i="${i}"]`).boundingBox();
    const chart = await page.locator('#chart svg').boundingBox();
    const x = Math.ceil(box.x + 0.01);
    assert.ok(x < box.x + box.width, `column ${i} holds a whole pixel`);
    await page.mouse.move(x, Math.floor(chart.y + chart.height - 2));
    await page.locator('#tip').waitFor({ state: 'visible' });
    return page.locator('#tip').innerText();
}

// The function on top for most moments of the slice holding moments
// [first, first + count) of the run, when no other has as many.
function topOfSlice(database, first, count) {
    const rows = query(database, 'SELECT FUNCTIONNAME AS fn, SOURCENAME AS source, COUNT(*) AS n FROM' +
        ' (SELECT FUNCTIONNAME, SOURCENAME' + kMoments + ' ORDER BY TIMELINEID LIMIT ' + count +
        ' OFFSET ' + first + ') GROUP BY FUNCTIONNAME, SOURCENAME ORDER BY n DESC LIMIT 2');
    return rows.length === 1 || rows[0].n > rows[1].n ? rows[0] : null;
}

async function checkPage(recording, candidateColumns, minimumHovered) {
    const { page, problems } = await open(recording.page);
    try {
        const columns = Math.min(kColumnLimit, recording.moments);
        assert.equal(await page.locator('#chart .col').count(), columns);

        const embedded = await page.evaluate(
            () => JSON.parse(document.getElementById('overview-data').textContent));
        assert.deepStrictEqual(embedded, recording.data, 'the page holds the JSON output');

        const drawn = new Set();
        for (const column of recording.data.chart.columns) column.bands.forEach((b) => drawn.add(b[0]));
        const legend = await page.locator('#legend li').allInnerTexts();
        assert.deepStrictEqual(legend.map((t) => t.trim()),
            [...drawn].sort((a, b) => a - b).map((s) => recording.data.sources[s].name));

        // Columns whose answer sqlite3 gives without doubt: one function on
        // top for more of the slice's moments than any other.
        let hovered = 0;
        for (const i of candidateColumns) {
            const first = Math.floor(i * recording.moments / columns);
            const next = Math.floor((i + 1) * recording.moments / columns);
            const top = topOfSlice(recording.database, first, next - first);
            if (!top) continue;
            ++hovered;
            const tip = await hoverColumn(page, i);
            const lines = tip.split('\n');
            assert.equal(lines[0], top.fn, `column ${i}: ${tip}`);
            assert.match(lines[1], new RegExp('^' + top.source.replace(/\./g, '\\.') + ', lines? '));
        }
        assert.ok(hovered >= minimumHovered, `${hovered} columns with a known answer hovered`);

        const strips = page.locator('.strip');
        assert.equal(await strips.count(), Math.min(500, recording.data.sources.length));
        const cells = await page.$$eval('.strip', (all) => all.map((s) => s.childElementCount));
        assert.ok(cells.every((n) => n >= 1 && n <= 200), 'at most 200 cells a strip');
        const functionRows = await page.locator('#functions tbody tr').count();
        assert.equal(functionRows, Math.min(200, recording.data.functions.length));
        assert.deepStrictEqual(problems, []);
        return page;
    } catch (error) {
        await page.close();
        throw error;
    }
}

test('the demo recording\'s page', { skip, timeout: 120000 }, async () => {
    const demo = recordings.demo;
    // The deepest moment of the run, alone in its column.
    const deepest = query(demo.database, 'SELECT TIMELINEID AS step' + kMoments +
        ' ORDER BY STACKLEVEL DESC, TIMELINEID LIMIT 1')[0].step;
    const column = query(demo.database,
        'SELECT COUNT(*) AS n' + kMoments + ' AND TIMELINEID < ' + deepest)[0].n;
    const page = await checkPage(demo, [0, column, demo.moments - 1], 3);
    assert.equal(await page.locator('#legend li').count(), 3, 'ORDERS.QX, TAXES.QX, INVOICE.QX');
    // The picture: the whole page at a common laptop's width, the deepest
    // column hovered.
    await page.setViewportSize({ width: 1280, height: 900 });
    await hoverColumn(page, column);
    const shot = process.env.QX_OVERVIEW_SCREENSHOT || path.join(work, 'overview.png');
    await page.screenshot({ path: shot, fullPage: true });
    const png = fs.readFileSync(shot);
    assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG image');
    // Printed: the chart and the tables stay, the tooltip and the buttons go.
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.locator('#tip').isVisible(), false);
    assert.equal(await page.locator('.controls').isVisible(), false);
    assert.equal(await page.locator('#chart svg').isVisible(), true);
    const pdf = await page.pdf({ format: 'A4' });
    assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
    await page.close();
});

test('the page of a 200,000-step recording', { skip, timeout: 180000 }, async () => {
    const long = recordings.long;
    assert.equal(long.moments, 200000);
    const spread = [0, 1, 2, 3, 4, 5, 399, 400, 401, 799, 800, 801, 1200, 1201, 1598, 1599];
    const page = await checkPage(long, spread, 4);
    assert.ok(fs.statSync(long.page).size <= 1024 * 1024, 'the page is at most 1 MB');
    await page.screenshot({ path: path.join(work, 'long.png') });
    await page.close();
});

test('a run in one source without time stamps still reads well', { skip, timeout: 60000 }, async () => {
    const plain = recordings.plain;
    const page = await checkPage(plain, [0, 2, 9], 3);
    assert.equal(await page.locator('#legend li').count(), 1);
    const summary = await page.locator('#summary').innerText();
    assert.match(summary, /Start\s+not recorded/);
    assert.match(summary, /Duration\s+not recorded/);
    const tip = await hoverColumn(page, 2);
    assert.deepStrictEqual(tip.split('\n'), ['WORK', 'ONLY.QX, line 3', 'moment 3 · depth 2']);
    await page.close();
});

test('the page draws from the JSON it holds', { skip, timeout: 60000 }, async () => {
    const html = fs.readFileSync(recordings.demo.page, 'utf8');
    const edited = path.join(work, 'edited.html');
    const data = JSON.parse(JSON.stringify(recordings.demo.data));
    data.executionId = 'edited';
    data.chart.columns = data.chart.columns.slice(0, 5);
    data.functions[0].name = 'RENAMED';
    const open_ = '<script type="application/json" id="overview-data">';
    const start = html.indexOf(open_) + open_.length;
    const end = html.indexOf('</script>', start);
    fs.writeFileSync(edited, html.slice(0, start) + JSON.stringify(data).replace(/</g, '\\u003c') +
        html.slice(end));
    const { page, problems } = await open(edited);
    assert.equal(await page.locator('h1').innerText(), 'Run overview: execution edited');
    assert.equal(await page.locator('#chart .col').count(), 5);
    assert.equal(await page.locator('#functions tbody tr td.name').first().innerText(), 'RENAMED');
    assert.deepStrictEqual(problems, []);
    await page.close();
});
