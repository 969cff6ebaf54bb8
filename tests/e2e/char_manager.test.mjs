// The character manager view in a real browser: the program runs with -mode char_manager
// in browser mode on a fresh board, and the tests walk the operator's paths through the
// character table and the reference panel.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  CHAR_VIEWPORT,
  answerFileDialog,
  callApp,
  clearNotices,
  expectNotice,
  launchBrowser,
  openPage,
  requireMethods,
  screenshot,
  startManager,
} from './manager_support.mjs';

const LOAD = ['GetAllCharacters', 'GetAllCharacterStats', 'GetAvatarList', 'GetMBTITypes'];
const TRANSPARENT_PREFIX = 'data:image/gif;base64,';

// The fields the search looks in.
const SEARCHED = ['id', 'nickname', 'gender', 'age', 'birthdate', 'region', 'job_category', 'hobby', 'mbti',
  'aggression_level', 'formality_level', 'persona_summary', 'post_count', 'comment_count', 'assigned_model_index'];
const searchFinds = (c, query) => SEARCHED.some((k) => c[k] != null && String(c[k]).toLowerCase().includes(query));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Runs body against a fresh character manager, or skips when a method is not bound.
async function withCharacterManager(t, methods, body) {
  const manager = await startManager({ mode: 'char_manager' });
  try {
    if (!(await requireMethods(t, manager, methods))) return;
    const view = await openPage(browser, manager.url, CHAR_VIEWPORT);
    try {
      await view.page.locator('#char-view').waitFor();
      await body({ manager, ...view });
    } catch (err) {
      t.diagnostic('page console:\n' + view.consoleLines.join('\n'));
      throw err;
    } finally {
      await view.close();
    }
  } finally {
    await manager.stop();
  }
}

// Generates count characters through the program, then reloads the page and waits for
// the table to show all characters.
async function seedCharacters(page, count) {
  for (let left = count; left > 0; left -= 100) await callApp(page, 'GenerateCharacters', Math.min(100, left));
  const total = (await callApp(page, 'GetAllCharacters')).length;
  await page.reload();
  await waitForRows(page, total);
  return total;
}

// The table tells how many characters it holds and how many match the search; it draws
// only the rows near the scrolled window.
async function waitForRows(page, count) {
  await page.waitForFunction((n) => document.getElementById('char-table').dataset.total === String(n), count,
    { timeout: 30000 });
  await waitForShown(page, count);
}

async function waitForShown(page, count) {
  await page.waitForFunction((n) => document.getElementById('char-table').dataset.shown === String(n) &&
    (n <= 15 ? document.querySelectorAll('#char-tbody tr[data-id]').length === n
      : document.querySelectorAll('#char-tbody tr[data-id]').length > 0), count, { timeout: 30000 });
}

// Ids and field values of the drawn rows, top to bottom.
const visibleIds = (page) =>
  page.$$eval('#char-tbody tr[data-id]', (rows) => rows.map((r) => Number(r.dataset.id)));

const columnValues = (page, field) =>
  page.$$eval('#char-tbody tr[data-id]', (rows, f) => rows.map((r) => r.querySelector(`[data-f="${f}"]`).value), field);

const row = (page, id) => page.locator(`#char-tbody tr[data-id="${id}"]`);

async function storedCharacter(page, id) {
  return (await callApp(page, 'GetAllCharacters')).find((c) => c.id === id);
}

// Polls the stored character until check passes (saves are asynchronous).
async function waitForStored(page, id, check) {
  const deadline = Date.now() + 10000;
  let last;
  while (Date.now() < deadline) {
    last = await storedCharacter(page, id);
    if (last && check(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail('stored character never matched: ' + JSON.stringify(last));
}

test('the character view replaces the main view; batch actions need a selection', async (t) => {
  await withCharacterManager(t, [], async ({ page, dialogs }) => {
    assert.equal(await page.locator('#app-header').count(), 0);
    assert.equal(await page.locator('#tab-bar').count(), 0);
    assert.equal(await page.locator('#live-log').count(), 0);
    assert.equal((await page.locator('.char-title').textContent()).trim(), 'AI 캐릭터 관리 데이터베이스');
    assert.deepEqual((await page.locator('.sub-tab').allTextContents()).map((s) => s.trim()),
      ['AI 캐릭터 목록', '생성 참조값']);
    assert.equal(await page.locator('#char-search').getAttribute('placeholder'), '검색...');
    assert.equal(await page.locator('#char-gen-count').inputValue(), '10');
    assert.equal(await page.locator('#char-check-all').getAttribute('title'), '전체 선택');
    await page.locator('#char-tbody .empty-row').waitFor();
    assert.equal((await page.locator('#char-tbody').textContent()).trim(), '캐릭터가 없습니다.');

    for (const button of ['#char-activate', '#char-deactivate', '#char-delete-selected']) {
      await clearNotices(page);
      await page.click(button);
      assert.equal(await expectNotice(page, '선택된 캐릭터가 없습니다.'), 'error');
    }
    assert.deepEqual(dialogs.messages, [], 'no confirmation is asked without a selection');
  });
});

test('generating with the count field emptied makes 10 characters', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters'], async ({ page }) => {
    await page.locator('#char-gen-count').fill('');
    await page.click('#char-generate');
    assert.equal(await expectNotice(page, '10명의 캐릭터가 생성되었습니다'), 'info');
    await waitForRows(page, 10);
    assert.equal((await callApp(page, 'GetAllCharacters')).length, 10);
  });
});

test('sorting by age twice and then by nickname', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters'], async ({ page }) => {
    await seedCharacters(page, 12);
    const ageHeader = page.locator('th[data-sort="age"]');
    await ageHeader.click();
    const ascending = (await columnValues(page, 'age')).map(Number);
    assert.deepEqual(ascending, [...ascending].sort((a, b) => a - b));
    assert.match(await ageHeader.getAttribute('class'), /sort-asc/);

    await ageHeader.click();
    const descending = (await columnValues(page, 'age')).map(Number);
    assert.deepEqual(descending, [...descending].sort((a, b) => b - a));
    assert.match(await ageHeader.getAttribute('class'), /sort-desc/);

    await page.click('th[data-sort="nickname"]');
    const names = await columnValues(page, 'nickname');
    const lower = names.map((n) => n.toLowerCase());
    assert.deepEqual(lower, [...lower].sort());
    assert.doesNotMatch(await ageHeader.getAttribute('class'), /sort-/);
  });
});

test('searching by a lower-case MBTI type and by part of a persona summary', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters', 'UpdateCharacter'], async ({ page }) => {
    await seedCharacters(page, 20);
    const all = await callApp(page, 'GetAllCharacters');
    const type = all[0].mbti;
    await page.locator('#char-search').fill(type.toLowerCase());
    const expected = all.filter((c) => searchFinds(c, type.toLowerCase())).length;
    await waitForShown(page, expected);
    for (const value of await columnValues(page, 'mbti')) assert.equal(value, type);

    await page.locator('#char-search').fill('');
    await waitForShown(page, all.length);
    const target = all[5];
    const summary = row(page, target.id).locator('[data-f="persona_summary"]');
    await summary.fill('새벽마다 고양이와 산책하는 차분한 성격');
    await summary.press('Tab');
    await waitForStored(page, target.id, (c) => c.persona_summary === '새벽마다 고양이와 산책하는 차분한 성격');

    await page.locator('#char-search').fill('고양이와 산책');
    await waitForShown(page, 1);
    assert.deepEqual(await visibleIds(page), [target.id]);
  });
});

test('editing fields stores them and keeps the backstory', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters', 'UpdateCharacter'], async ({ page }) => {
    await seedCharacters(page, 3);
    const original = (await callApp(page, 'GetAllCharacters'))[1];
    await callApp(page, 'UpdateCharacter', { ...original, backstory: '바닷가 마을에서 자란 이야기' });
    await page.reload();
    await waitForRows(page, 3);

    const r = row(page, original.id);
    await r.locator('[data-f="nickname"]').fill('파도소리');
    await r.locator('[data-f="region"]').fill('강원 강릉시');
    await r.locator('[data-f="age"]').fill('33');
    await r.locator('[data-f="aggression_level"]').fill('7');
    await r.locator('[data-f="aggression_level"]').press('Tab');
    await r.locator('[data-f="mbti"]').selectOption('ENFP');
    await r.locator('[data-f="is_active"]').uncheck();

    const stored = await waitForStored(page, original.id, (c) =>
      c.nickname === '파도소리' && c.region === '강원 강릉시' && c.age === 33 && c.aggression_level === 7 &&
      c.mbti === 'ENFP' && c.is_active === false);
    assert.equal(stored.backstory, '바닷가 마을에서 자란 이야기');
    assert.equal(stored.roleplay_level, original.roleplay_level);
    assert.equal(stored.assigned_model_index, original.assigned_model_index);
    assert.equal(stored.gender, original.gender);
    assert.equal(stored.avatar_image, original.avatar_image);
  });
});

test('changing a male character to 여성 switches the avatar list and picture', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters', 'UpdateCharacter', 'SaveGenSettings'],
    async ({ page }) => {
      await callApp(page, 'SaveGenSettings', 15, 64, 100, false, true); // every new character is male
      await seedCharacters(page, 2);
      const male = (await callApp(page, 'GetAllCharacters'))[0];
      assert.equal(male.gender, '남성');
      const females = await callApp(page, 'GetAvatarList', 'female');

      const r = row(page, male.id);
      await r.locator('[data-f="gender"]').selectOption('여성');
      const options = await r.locator('[data-f="avatar_image"] option').evaluateAll((os) => os.map((o) => o.value));
      assert.deepEqual(options, ['', ...females]);
      assert.equal(await r.locator('[data-f="avatar_image"]').inputValue(), females[0]);
      assert.match(await r.locator('.avatar-preview').getAttribute('src'), new RegExp(`/avarta/female/${females[0]}$`));
      await page.waitForFunction((id) => {
        const img = document.querySelector(`#char-tbody tr[data-id="${id}"] .avatar-preview`);
        return img.complete && img.naturalWidth === 256;
      }, male.id);

      const stored = await waitForStored(page, male.id, (c) => c.gender === '여성');
      assert.equal(stored.avatar_image, females[0]);
    });
});

test('a picture outside the avatar set shows the transparent image and a " (현재)" entry', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters', 'UpdateCharacter'], async ({ page }) => {
    await seedCharacters(page, 1);
    const ch = (await callApp(page, 'GetAllCharacters'))[0];
    await callApp(page, 'UpdateCharacter', { ...ch, avatar_image: 'lost_0099.png' });
    await page.reload();
    await waitForRows(page, 1);
    const select = row(page, ch.id).locator('[data-f="avatar_image"]');
    assert.equal(await select.inputValue(), 'lost_0099.png');
    const labels = await select.locator('option').allTextContents();
    assert.equal(labels[0], '(없음)');
    assert.equal(labels[1], 'lost_0099.png (현재)');
    await page.waitForFunction((id) =>
      document.querySelector(`#char-tbody tr[data-id="${id}"] .avatar-preview`).src.startsWith('data:image/gif'), ch.id);
    assert.ok((await row(page, ch.id).locator('.avatar-preview').getAttribute('src')).startsWith(TRANSPARENT_PREFIX));
  });
});

test('batch deactivation, batch deletion with confirmation and deleting one row', async (t) => {
  await withCharacterManager(t,
    [...LOAD, 'GenerateCharacters', 'BatchSetCharacterActive', 'BatchDeleteCharacters', 'DeleteCharacter'],
    async ({ page, dialogs }) => {
      await seedCharacters(page, 6);
      const [a, b, c, d, e] = await callApp(page, 'GetAllCharacters');

      await row(page, a.id).locator('.row-select').check();
      await row(page, b.id).locator('.row-select').check();
      await page.click('#char-deactivate');
      assert.equal(await expectNotice(page, '2명 비활성화 완료'), 'info');
      await page.waitForFunction((id) => {
        const box = document.querySelector(`#char-tbody tr[data-id="${id}"] [data-f="is_active"]`);
        return box && !box.checked;
      }, a.id);
      const stored = await callApp(page, 'GetAllCharacters');
      assert.deepEqual(stored.filter((x) => !x.is_active).map((x) => x.id).sort(), [a.id, b.id].sort());

      // "전체 선택" ticks every row; a second press clears them again.
      await page.click('#char-select-all');
      assert.equal(await page.locator('#char-tbody .row-select:checked').count(), 6);
      assert.ok(await page.locator('#char-check-all').isChecked());
      await page.click('#char-select-all');
      assert.equal(await page.locator('#char-tbody .row-select:checked').count(), 0);

      await row(page, c.id).locator('.row-select').check();
      await row(page, d.id).locator('.row-select').check();
      dialogs.plan(false);
      await page.click('#char-delete-selected');
      await page.waitForFunction(() => true);
      assert.equal(dialogs.messages.at(-1), '2명의 캐릭터를 삭제하시겠습니까?');
      assert.equal((await callApp(page, 'GetAllCharacters')).length, 6, 'declining deletes nothing');

      dialogs.plan(true);
      await page.click('#char-delete-selected');
      assert.equal(await expectNotice(page, '2명 삭제 완료'), 'info');
      await waitForRows(page, 4);
      const left = (await callApp(page, 'GetAllCharacters')).map((x) => x.id);
      assert.ok(!left.includes(c.id) && !left.includes(d.id));

      dialogs.plan(true);
      await row(page, e.id).locator('.row-delete').click();
      assert.equal(await expectNotice(page, '캐릭터가 삭제되었습니다'), 'info');
      assert.equal(dialogs.messages.at(-1), '정말 삭제하시겠습니까?');
      await waitForRows(page, 3);
    });
});

test('generation settings: refused 40 > 30 with the age box ticked, stored with it clear; ratio 0 kept', async (t) => {
  await withCharacterManager(t, ['GetCharacterRefValues', 'GetGenSettings', 'SaveGenSettings'], async ({ page }) => {
    await page.click('.sub-tab[data-subtab="ref"]');
    await page.locator('#char-ref-panel').waitFor();
    await page.waitForFunction(() => document.querySelector('#ref-regions').value !== '');
    assert.equal(await page.locator('#gen-min-age').inputValue(), '15');
    assert.equal(await page.locator('#gen-max-age').inputValue(), '64');
    assert.equal(await page.locator('#gen-male-ratio').inputValue(), '50');
    assert.ok(await page.locator('#gen-min-age').isDisabled(), 'ages are unusable while the box is clear');

    await page.locator('#gen-use-age').check();
    assert.ok(await page.locator('#gen-min-age').isEnabled());
    await page.locator('#gen-min-age').fill('40');
    await page.locator('#gen-max-age').fill('30');
    await page.click('#gen-save');
    assert.equal(await expectNotice(page, '최소 나이가 최대 나이보다 클 수 없습니다.'), 'error');
    assert.equal((await callApp(page, 'GetGenSettings')).min_age, 15, 'nothing was saved');

    await page.locator('#gen-use-age').uncheck();
    await page.click('#gen-save');
    assert.equal(await expectNotice(page, '기본 설정이 저장되었습니다.'), 'info');
    let stored = await callApp(page, 'GetGenSettings');
    assert.deepEqual([stored.min_age, stored.max_age, stored.use_age], [40, 30, false]);

    await page.locator('#gen-use-gender').check();
    await page.locator('#gen-male-ratio').fill('0');
    assert.equal((await page.locator('#gen-female-ratio').textContent()).trim(), '100');
    await clearNotices(page);
    await page.click('#gen-save');
    await expectNotice(page, '기본 설정이 저장되었습니다.');
    stored = await callApp(page, 'GetGenSettings');
    assert.equal(stored.male_ratio, 0);
    assert.equal(stored.use_gender, true);

    // the panel shows the stored values when it is chosen again
    await page.click('.sub-tab[data-subtab="list"]');
    await page.click('.sub-tab[data-subtab="ref"]');
    await page.waitForFunction(() => document.querySelector('#gen-min-age').value === '40');
    assert.equal(await page.locator('#gen-male-ratio').inputValue(), '0');
    assert.ok(await page.locator('#gen-use-gender').isChecked());
    assert.ok(!(await page.locator('#gen-use-age').isChecked()));
  });
});

test('reference lists: edit, reset, export and import', async (t) => {
  const methods = ['GetCharacterRefValues', 'GetGenSettings', 'SaveCharacterRefValue', 'ResetCharacterRefValue',
    'ExportReferenceValues', 'ImportReferenceValues'];
  await withCharacterManager(t, methods, async ({ page, dialogs }) => {
    const files = await mkdtemp(path.join(tmpdir(), 'chorwell-refs-'));
    try {
      await page.click('.sub-tab[data-subtab="ref"]');
      await page.waitForFunction(() => document.querySelector('#ref-regions').value !== '');
      assert.ok((await page.locator('#ref-regions').inputValue()).startsWith('서울광역시, 부산광역시'));

      await page.locator('#ref-regions').fill('서울, 부산\n대구');
      await page.click('.ref-editor[data-key="regions"] .ref-save');
      assert.equal(await expectNotice(page, '저장되었습니다.'), 'info');
      assert.equal((await callApp(page, 'GetCharacterRefValues')).regions, '서울, 부산, 대구');

      dialogs.plan(true);
      await page.click('.ref-editor[data-key="regions"] .ref-reset');
      assert.equal(await expectNotice(page, '초기화되었습니다.'), 'info');
      assert.equal(dialogs.messages.at(-1), '정말로 초기화하시겠습니까?');
      assert.equal((await page.locator('#ref-regions').inputValue()).split(', ').length, 85);

      const exported = path.join(files, 'refs.txt');
      await page.click('#ref-export');
      assert.equal(await answerFileDialog(page, exported), '참조값 내보내기');
      assert.equal(await expectNotice(page, '참조값을 성공적으로 저장했습니다: refs.txt'), 'info');
      const text = await readFile(exported, 'utf8');
      assert.ok(text.startsWith('[직종]\n'));
      assert.ok(text.includes('\n[지역]\n서울광역시, '));

      const imported = path.join(files, 'import.txt');
      await writeFile(imported, '[직종]\n등대지기, 양봉가\n\n[지역]\n제주 제주시\n');
      await page.click('#ref-import');
      await answerFileDialog(page, imported);
      assert.equal(await expectNotice(page, '참조값을 성공적으로 불러왔습니다: import.txt'), 'info');
      await page.waitForFunction(() => document.querySelector('#ref-job_categories').value === '등대지기, 양봉가');
      assert.equal(await page.locator('#ref-regions').inputValue(), '제주 제주시');

      // a cancelled dialog shows nothing
      const before = await page.locator('.notice').count();
      await page.click('#ref-import');
      await answerFileDialog(page, null);
      await page.waitForTimeout(300);
      assert.ok((await page.locator('.notice').count()) <= before);
    } finally {
      await rm(files, { recursive: true, force: true });
    }
  });
});

test('50 characters at 1600 × 900, then 1,000: sorting and searching stay quick', async (t) => {
  await withCharacterManager(t, [...LOAD, 'GenerateCharacters'], async ({ page }) => {
    await seedCharacters(page, 50);
    await screenshot(page, 'char_manager_1600x900');
    await page.click('.sub-tab[data-subtab="ref"]');
    await page.waitForFunction(() => document.querySelector('#ref-regions').value !== '').catch(() => {});
    await screenshot(page, 'char_manager_reference_1600x900');
    await page.click('.sub-tab[data-subtab="list"]');

    const total = await seedCharacters(page, 950);
    assert.equal(total, 1000);

    // Time the page's own work for one sort click and one search (with layout forced),
    // reported for the record, not asserted; first let the page build its rows while idle.
    await page.waitForFunction(() => charTable.rows.size === state.characters.length, null, // eslint-disable-line no-undef
      { timeout: 60000 });
    const timings = await page.evaluate(async () => {
      const measure = (action) => {
        const start = performance.now();
        action();
        void document.getElementById('char-table').offsetHeight;
        return performance.now() - start;
      };
      const sortAge = measure(() => document.querySelector('th[data-sort="age"]').click());
      const sortNickname = measure(() => document.querySelector('th[data-sort="nickname"]').click());
      const search = document.getElementById('char-search');
      search.value = 'enfp';
      const filter = measure(() => charTable.applyFilter()); // eslint-disable-line no-undef
      search.value = '';
      measure(() => charTable.applyFilter()); // eslint-disable-line no-undef
      return { sortAge, sortNickname, filter };
    });
    const drawn = (await columnValues(page, 'nickname')).map((n) => n.toLowerCase());
    assert.deepEqual(drawn, [...drawn].sort(), 'the drawn rows follow the nickname order');
    const all = await callApp(page, 'GetAllCharacters');
    const smallest = all.map((c) => c.nickname.toLowerCase()).sort()[0];
    assert.equal(drawn[0], smallest);
    t.diagnostic(`1,000 rows: sort by age ${timings.sortAge.toFixed(1)} ms, by nickname ` +
      `${timings.sortNickname.toFixed(1)} ms, search ${timings.filter.toFixed(1)} ms`);

    await page.locator('#char-search').fill('intj');
    const expected = all.filter((c) => searchFinds(c, 'intj')).length;
    await waitForShown(page, expected);
    for (const value of await columnValues(page, 'mbti')) assert.equal(value, 'INTJ');
    await screenshot(page, 'char_manager_1000_search');
  });
});
