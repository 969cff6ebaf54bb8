// The manager window's script. Every action calls a bound method of App through the
// bridge runtime (App.<Method>(...) returns a Promise that rejects with the error text);
// window events arrive through onEvent. One document serves two views: the main view
// (server, accounts, LLM, prompts, board, database, about) and, when the program runs
// as the character manager, the character view.
'use strict';

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

const NOTICE_MS = 3000;
const LOG_LINES_KEPT = 30;
const ROW_SAVE_DELAY_MS = 500;
const SEARCH_DELAY_MS = 120;
const BATCH_RELOAD_DELAY_MS = 100;
const TRANSPARENT_PIXEL = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

// The error text of a rejected call (the runtime rejects with the text itself).
function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// A small box at the bottom right, removed after 3 seconds; several may show at once.
function notify(text, type = 'info') {
  const box = document.createElement('div');
  box.className = 'notice ' + (type === 'error' ? 'error' : 'info');
  box.setAttribute('role', type === 'error' ? 'alert' : 'status');
  box.textContent = text;
  $('notices').append(box);
  setTimeout(() => box.remove(), NOTICE_MS);
}

const notifyError = (prefix, err) => notify(prefix + errorText(err), 'error');

// The part of a path after its last slash or backslash.
function fileNameOf(path) {
  const text = String(path);
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

// Integer of a field; NaN when it cannot be read.
const readInt = (text) => parseInt(String(text).trim(), 10);
// Integer of a field, with a fallback for empty, unreadable or zero input.
const intOr = (text, fallback) => readInt(text) || fallback;

// Selects value in a drop-down, adding it as an option when the list does not have it,
// so that a stored value the page does not know survives the next save.
function setSelectValue(select, value) {
  const text = value == null ? '' : String(value);
  if (![...select.options].some((o) => o.value === text)) {
    const option = document.createElement('option');
    option.value = text;
    option.textContent = text;
    select.append(option);
  }
  select.value = text;
}

function openDialog(id) {
  const overlay = $(id);
  overlay.hidden = false;
  const first = overlay.querySelector('input');
  if (first) first.focus();
}
const closeDialog = (id) => { $(id).hidden = true; };

// ---------------------------------------------------------------------------
// Page state
// ---------------------------------------------------------------------------

const state = {
  loggedIn: false,
  currentUser: null,
  sort: { field: 'id', ascending: true },
  characters: [],
  stats: {},
  avatars: { male: [], female: [] },
  mbtiTypes: [],
  charViewActive: false,
};

// ---------------------------------------------------------------------------
// Choosing the view
// ---------------------------------------------------------------------------

async function start() {
  let mode = '';
  try {
    mode = await App.GetAppMode();
  } catch (err) {
    console.error('GetAppMode:', err);
  }
  if (mode === 'char_manager') startCharacterView();
  else startMainView();
}

// ===========================================================================
// Main view
// ===========================================================================

const PROMPTS = [
  { key: 'nickname_gen', label: 'AI 캐릭터 닉네임 생성 프롬프트', rows: 5,
    hint: '사용 가능 변수: {gender}, {age}, {job}, {hobby}, {mbti}, {mbti_desc}' },
  { key: 'system_role', label: '시스템 롤 (System Role)', rows: 3, hint: 'LLM에게 역할을 부여합니다.' },
  { key: 'topic_hints', label: '주제 힌트 (Topic Hints)', rows: 2, hint: 'AI가 더 많은 주제를 다루게 합니다.' },
  { key: 'post_instruction', label: '게시글 작성 지시문 (Post Instruction)', rows: 5 },
  { key: 'job_keywords', label: '직종별 키워드 (Job Keywords)', rows: 6,
    hint: 'AI가 게시물의 직종 키워드에 적극 반응합니다.' },
  { key: 'comment_instruction', label: '댓글 작성 지시문 (Comment Instruction)', rows: 5 },
  { key: 'reply_instruction', label: '답글 작성 지시문 (Reply Instruction)', rows: 5 },
  { key: 'summary_instruction', label: 'AI 캐릭터 요약 지시문 (Summary Instruction)', rows: 5 },
];

function startMainView() {
  $('char-view').remove();
  $('live-log').hidden = false;
  buildPromptEditors();
  attachMainHandlers();

  App.GetCurrentUser()
    .then((user) => { if (user) setSignedIn(user); })
    .catch((err) => console.error('GetCurrentUser:', err));

  App.IsDatabaseConnected()
    .then((connected) => {
      setDatabaseStatus(connected);
      if (!connected) return;
      App.IsAIActivityRunning()
        .then((running) => setAIState(running))
        .catch((err) => console.error('IsAIActivityRunning:', err));
      loadDatabaseList();
      loadDatabaseInfo();
    })
    .catch((err) => console.error('IsDatabaseConnected:', err));

  loadWebServerConfig();
  loadLLMConfig();
  loadBoardConfig();

  App.GetBuildDate()
    .then((text) => { $('build-line').textContent = text; })
    .catch((err) => console.error('GetBuildDate:', err));

  onEvent('log-event', appendLogLine);
  onEvent('configUpdated', onConfigUpdated);
  onEvent('newPost', () => console.debug('newPost'));
  onEvent('newComment', () => console.debug('newComment'));

  const logSwitch = $('log-prompts');
  App.GetLogPrompts()
    .then((on) => { logSwitch.checked = Boolean(on); })
    .catch((err) => console.error('GetLogPrompts:', err));
  logSwitch.addEventListener('change', () => {
    const wanted = logSwitch.checked;
    App.SetLogPrompts(wanted).catch((err) => {
      console.error('SetLogPrompts:', err);
      logSwitch.checked = !wanted;
    });
  });
}

function attachMainHandlers() {
  for (const tab of document.querySelectorAll('.tab')) {
    tab.addEventListener('click', () => selectTab(tab.dataset.tab));
  }

  // server
  $('web-start').addEventListener('click', startWebServer);
  $('web-stop').addEventListener('click', stopWebServer);
  $('web-save').addEventListener('click', saveWebServerConfig);
  $('web-https').addEventListener('change', showCertificateRows);
  $('web-cert-browse').addEventListener('click', () =>
    browseFile('web-cert', 'SSL 인증서 선택', '인증서 파일 (*.crt, *.pem)'));
  $('web-key-browse').addEventListener('click', () =>
    browseFile('web-key', 'SSL 비밀키 선택', '비밀키 파일 (*.key, *.pem)'));
  $('ai-start').addEventListener('click', startAIActivity);
  $('ai-stop').addEventListener('click', stopAIActivity);

  // account
  $('login-form').addEventListener('submit', (e) => { e.preventDefault(); login(); });
  $('logout-button').addEventListener('click', logout);
  $('profile-button').addEventListener('click', () => openDialog('dialog-profile'));
  $('create-user-button').addEventListener('click', () => openDialog('dialog-create-user'));
  $('create-user-form').addEventListener('submit', (e) => { e.preventDefault(); createUser(); });
  $('password-form').addEventListener('submit', (e) => { e.preventDefault(); changePassword(); });
  $('nickname-form').addEventListener('submit', (e) => { e.preventDefault(); changeNickname(); });
  $('user-tbody').addEventListener('change', onAdminBoxChanged);
  $('open-char-manager').addEventListener('click', openCharacterManager);

  // LLM
  for (const button of document.querySelectorAll('[data-clear]')) {
    button.addEventListener('click', () => { $(button.dataset.clear).value = ''; });
  }
  $('llm-save').addEventListener('click', saveLLMConfig);
  $('llm-test').addEventListener('click', testLLMConnection);

  // prompts
  $('prompts-import').addEventListener('click', importPrompts);
  $('prompts-export').addEventListener('click', exportPrompts);
  $('mbti-tbody').addEventListener('click', onMBTIButton);

  // board
  $('bbs-save').addEventListener('click', saveBoardConfig);

  // database
  $('db-select').addEventListener('change', onDatabaseChosen);
  $('db-create').addEventListener('click', createDatabase);
  $('db-reset').addEventListener('click', () => openDialog('dialog-reset-db'));
  $('db-delete').addEventListener('click', () => openDialog('dialog-delete-db'));
  $('reset-db-form').addEventListener('submit', (e) => { e.preventDefault(); resetDatabase(); });
  $('delete-db-form').addEventListener('submit', (e) => { e.preventDefault(); deleteDatabase(); });

  // dialogs close with their "×" or their cancel button
  for (const button of document.querySelectorAll('[data-close]')) {
    button.addEventListener('click', () => { button.closest('.overlay').hidden = true; });
  }
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    for (const overlay of document.querySelectorAll('.overlay:not([hidden])')) overlay.hidden = true;
  });
}

const TAB_LOADERS = {
  server: () => loadWebServerConfig(),
  account: () => loadUsers(),
  prompts: () => { loadPrompts(); loadMBTIDescriptions(); },
  board: () => loadBoardConfig(),
  database: () => { loadDatabaseList(); loadDatabaseInfo(); },
};

function selectTab(name) {
  for (const tab of document.querySelectorAll('.tab')) tab.classList.toggle('active', tab.dataset.tab === name);
  for (const panel of document.querySelectorAll('.panel')) {
    const shown = panel.id === 'tab-' + name;
    panel.hidden = !shown;
    panel.classList.toggle('active', shown);
  }
  $('tab-panels').scrollTop = 0;
  const load = TAB_LOADERS[name];
  if (load) load();
}

// --- live log --------------------------------------------------------------

function appendLogLine(text) {
  const line = String(text == null ? '' : text).trim();
  const box = $('log-box');
  const div = document.createElement('div');
  div.className = 'log-line';
  if (/\[(ERROR)\]/.test(line)) div.classList.add('error');
  else if (/\[(WARNING|WARN)\]/.test(line)) div.classList.add('warn');
  else if (/\[LLM[^\]]*\]/.test(line)) div.classList.add('llm');
  div.textContent = line;
  box.append(div);
  while (box.childElementCount > LOG_LINES_KEPT) box.firstElementChild.remove();
  box.scrollTop = box.scrollHeight;
}

function onConfigUpdated() {
  loadWebServerConfig();
  loadLLMConfig();
  loadBoardConfig();
  loadUsers();
  loadDatabaseInfo();
}

// --- web server and AI activity ---------------------------------------------

function webServerAddress(port, https) {
  return (https ? 'https' : 'http') + '://localhost:' + String(port).trim();
}

function setWebState(running, port, https) {
  $('web-status').textContent = running ? '실행 중' : '정지됨';
  $('web-status').className = 'status-pill ' + (running ? 'running' : 'stopped');
  $('web-dot').classList.toggle('running', running);
  const link = $('web-address');
  if (running) {
    const address = webServerAddress(port, https);
    link.href = address;
    link.textContent = address;
  } else {
    link.removeAttribute('href');
    link.textContent = '-';
  }
  $('web-address-box').hidden = !running;
}

function setAIState(running) {
  $('ai-status').textContent = running ? '실행중' : '정지됨';
  $('ai-status').className = 'status-pill ' + (running ? 'running' : 'stopped');
  $('ai-dot').classList.toggle('running', Boolean(running));
}

function showCertificateRows() {
  const https = $('web-https').value === 'true';
  for (const row of document.querySelectorAll('.ssl-row')) row.hidden = !https;
}

// The five values of "서버 시작" and "설정 저장", in the order of the call.
function webServerFields() {
  return [
    $('web-port').value,
    $('web-registration').value === 'true',
    $('web-https').value === 'true',
    $('web-cert').value,
    $('web-key').value,
  ];
}

async function loadWebServerConfig() {
  try {
    const config = (await App.GetWebServerConfig()) || {};
    $('web-port').value = config.port == null ? '' : config.port;
    $('web-registration').value = config.registrationOpen ? 'true' : 'false';
    $('web-https').value = config.sslEnabled ? 'true' : 'false';
    $('web-cert').value = config.sslCertPath || '';
    $('web-key').value = config.sslKeyPath || '';
    showCertificateRows();
    setWebState(Boolean(config.running), config.port, Boolean(config.sslEnabled));
  } catch (err) {
    notifyError('웹 서버 설정 로드 실패: ', err);
  }
}

async function startWebServer() {
  const fields = webServerFields();
  try {
    await App.StartWebServer(...fields);
    setWebState(true, fields[0], fields[2]);
    notify('웹 서버가 시작되었습니다');
  } catch (err) {
    notifyError('서버 시작 실패: ', err);
  }
}

async function stopWebServer() {
  try {
    await App.StopWebServer();
    notify('웹 서버가 정지되었습니다');
    setWebState(false);
  } catch (err) {
    notifyError('웹 서버 정지 실패: ', err);
  }
}

async function saveWebServerConfig() {
  try {
    await App.SaveWebServerConfig(...webServerFields());
    notify('웹 서버 설정이 저장되었습니다');
  } catch (err) {
    notifyError('설정 저장 실패: ', err);
  }
}

async function browseFile(fieldId, title, filterName) {
  try {
    const path = await App.SelectFile(title, filterName);
    if (path) $(fieldId).value = path;
  } catch (err) {
    console.error('SelectFile:', err);
  }
}

async function startAIActivity() {
  try {
    await App.StartAIActivity();
    setAIState(true);
    notify('AI 활동이 시작되었습니다');
  } catch (err) {
    notifyError('AI 활동 시작 실패: ', err);
  }
}

async function stopAIActivity() {
  try {
    await App.StopAIActivity();
    notify('AI 활동이 정지되었습니다');
    setAIState(false);
  } catch (err) {
    notifyError('AI 활동 정지 실패: ', err);
  }
}

// --- account ------------------------------------------------------------------

function setSignedIn(user) {
  state.loggedIn = true;
  state.currentUser = user;
  $('current-nickname').textContent = user.nickname;
  $('admin-badge').hidden = !user.is_admin;
  $('account-signed-out').hidden = true;
  $('account-signed-in').hidden = false;
}

function setSignedOut() {
  state.loggedIn = false;
  state.currentUser = null;
  $('account-signed-out').hidden = false;
  $('account-signed-in').hidden = true;
}

async function login() {
  const username = $('login-username').value.trim();
  const password = $('login-password').value;
  try {
    const user = await App.Login(username, password);
    setSignedIn(user);
    notify('환영합니다, ' + user.nickname + '님!');
    $('login-username').value = '';
    $('login-password').value = '';
    loadUsers();
  } catch (err) {
    notifyError('로그인 실패: ', err);
  }
}

async function logout() {
  try {
    await App.Logout();
    setSignedOut();
    notify('로그아웃되었습니다');
    loadUsers();
  } catch (err) {
    notifyError('로그아웃 실패: ', err);
  }
}

// "MM-DD" of a creation time, in the computer's local time.
function monthDay(time) {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  const two = (n) => String(n).padStart(2, '0');
  return two(date.getMonth() + 1) + '-' + two(date.getDate());
}

async function loadUsers() {
  let users;
  try {
    users = (await App.GetAllUsers()) || [];
  } catch (err) {
    console.error('GetAllUsers:', err);
    return;
  }
  const tbody = $('user-tbody');
  const fragment = document.createDocumentFragment();
  if (users.length === 0) {
    const row = document.createElement('tr');
    row.className = 'empty-row';
    row.innerHTML = '<td colspan="5">회원이 없습니다.</td>';
    fragment.append(row);
  }
  for (const user of users) {
    const row = document.createElement('tr');
    row.dataset.id = user.id;
    const cells = [user.id, user.username, user.nickname, null, monthDay(user.created_at)];
    cells.forEach((value, i) => {
      const td = document.createElement('td');
      if (i === 3) {
        td.className = 'center';
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.className = 'admin-box';
        box.checked = Boolean(user.is_admin);
        box.title = '관리자';
        td.append(box);
      } else {
        td.textContent = value;
        if (i === 4) td.className = 'center';
      }
      row.append(td);
    });
    fragment.append(row);
  }
  tbody.replaceChildren(fragment);
}

async function onAdminBoxChanged(event) {
  const box = event.target;
  if (!box.classList.contains('admin-box')) return;
  const id = Number(box.closest('tr').dataset.id);
  const granted = box.checked;
  try {
    await App.SetUserAdmin(id, granted);
    notify('관리자 권한을 ' + (granted ? '부여' : '해제') + '했습니다.');
  } catch (err) {
    box.checked = !granted;
    notifyError('권한 변경 실패: ', err);
  }
}

async function createUser() {
  const username = $('new-username').value.trim();
  const nickname = $('new-nickname').value.trim();
  const password = $('new-password').value;
  if (!username || !nickname || !password) {
    notify('모든 필드를 입력해주세요', 'error');
    return;
  }
  try {
    await App.CreateUser(username, password, nickname);
    notify('계정이 생성되었습니다.');
    for (const id of ['new-username', 'new-nickname', 'new-password']) $(id).value = '';
    closeDialog('dialog-create-user');
    loadUsers();
  } catch (err) {
    notifyError('계정 생성 실패: ', err);
  }
}

async function changePassword() {
  try {
    await App.ChangePassword($('current-password').value, $('changed-password').value);
    notify('비밀번호가 변경되었습니다');
    $('current-password').value = '';
    $('changed-password').value = '';
    closeDialog('dialog-profile');
  } catch (err) {
    notifyError('비밀번호 변경 실패: ', err);
  }
}

async function changeNickname() {
  const nickname = $('changed-nickname').value.trim();
  try {
    await App.ChangeNickname(nickname);
    if (state.currentUser) state.currentUser.nickname = nickname;
    $('current-nickname').textContent = nickname;
    notify('닉네임이 변경되었습니다');
    $('changed-nickname').value = '';
    closeDialog('dialog-profile');
  } catch (err) {
    notifyError('닉네임 변경 실패: ', err);
  }
}

async function openCharacterManager() {
  try {
    const result = await App.OpenCharacterManagerWindow();
    // A shell that shows the second manager as a browser page may hand back its address.
    if (typeof result === 'string' && /^https?:\/\/(127\.0\.0\.1|localhost)[:/]/.test(result)) {
      window.open(result, '_blank', 'noopener');
    }
  } catch (err) {
    alert('새 창 열기 실패: ' + errorText(err));
  }
}

// --- LLM ------------------------------------------------------------------------

async function loadLLMConfig() {
  try {
    const c = (await App.GetLLMConfig()) || {};
    $('llm-host').value = c.host == null ? '' : c.host;
    $('llm-port').value = c.port == null ? '' : c.port;
    $('llm-model1').value = c.model1 || 'default';
    $('llm-model2').value = c.model2 || '';
    $('llm-model3').value = c.model3 || '';
    $('llm-posts-per-hour').value = c.posts_per_hour == null ? '' : c.posts_per_hour;
    $('llm-comments-per-hour').value = c.comments_per_hour == null ? '' : c.comments_per_hour;
    $('llm-max-tokens').value = c.max_tokens == null ? '' : c.max_tokens;
    $('llm-temperature').value = c.temperature == null ? '' : c.temperature;
    $('llm-timeout').value = c.timeout == null ? '' : c.timeout;
  } catch (err) {
    console.error('GetLLMConfig:', err);
  }
}

async function saveLLMConfig() {
  const temperature = parseFloat($('llm-temperature').value) || 0.8;
  try {
    await App.SaveLLMConfig(
      $('llm-host').value,
      $('llm-port').value,
      $('llm-model1').value,
      $('llm-model2').value,
      $('llm-model3').value,
      intOr($('llm-posts-per-hour').value, 5),
      intOr($('llm-comments-per-hour').value, 10),
      intOr($('llm-max-tokens').value, 2000),
      temperature,
      intOr($('llm-timeout').value, 120),
    );
    notify('LLM 설정이 저장되었습니다');
  } catch (err) {
    notifyError('설정 저장 실패: ', err);
  }
}

async function testLLMConnection() {
  const models = ['llm-model1', 'llm-model2', 'llm-model3'].map((id) => $(id).value);
  const model = models.find((m) => m !== '') || 'default';
  try {
    await App.TestLLMConnection($('llm-host').value, $('llm-port').value, model);
    notify('LLM 연결 성공! (모델: ' + model + ')');
  } catch (err) {
    notifyError('LLM 연결 실패: ', err);
  }
}

// --- prompts ----------------------------------------------------------------------

function buildPromptEditors() {
  const container = $('prompt-editors');
  for (const p of PROMPTS) {
    const card = document.createElement('div');
    card.className = 'card prompt-editor';
    card.dataset.key = p.key;
    const label = document.createElement('label');
    label.htmlFor = 'prompt-' + p.key;
    label.textContent = p.label;
    const area = document.createElement('textarea');
    area.id = 'prompt-' + p.key;
    area.rows = p.rows;
    area.spellcheck = false;
    card.append(label, area);
    if (p.hint) {
      const hint = document.createElement('div');
      hint.className = 'hint';
      hint.textContent = p.hint;
      card.append(hint);
    }
    const buttons = document.createElement('div');
    buttons.className = 'button-row end';
    const reset = document.createElement('button');
    reset.type = 'button';
    reset.className = 'btn prompt-reset';
    reset.textContent = '초기화';
    reset.addEventListener('click', () => resetPrompt(p.key));
    const save = document.createElement('button');
    save.type = 'button';
    save.className = 'btn primary prompt-save';
    save.textContent = '저장';
    save.addEventListener('click', () => savePrompt(p.key));
    buttons.append(reset, save);
    card.append(buttons);
    container.append(card);
  }
}

function loadPrompts() {
  for (const p of PROMPTS) loadPrompt(p.key);
}

async function loadPrompt(key) {
  const area = $('prompt-' + key);
  try {
    const text = await App.GetPrompt(key);
    area.value = text == null ? '' : text;
  } catch (err) {
    console.error('GetPrompt ' + key + ':', err);
    area.value = '(로드 실패)';
  }
}

async function savePrompt(key) {
  try {
    await App.SavePrompt(key, $('prompt-' + key).value);
    notify('프롬프트가 저장되었습니다.');
  } catch (err) {
    notifyError('저장 실패: ', err);
  }
}

async function resetPrompt(key) {
  if (!confirm('정말로 이 프롬프트를 기본값으로 초기화하시겠습니까?')) return;
  try {
    await App.ResetPrompt(key);
    const text = await App.GetPrompt(key);
    $('prompt-' + key).value = text == null ? '' : text;
    notify('기본값으로 초기화되었습니다.');
  } catch (err) {
    notifyError('초기화 실패: ', err);
  }
}

async function loadMBTIDescriptions() {
  let descriptions;
  try {
    descriptions = (await App.GetMBTIDescriptions()) || {};
  } catch (err) {
    console.error('GetMBTIDescriptions:', err);
    notify('MBTI 목록을 불러오지 못했습니다.', 'error');
    return;
  }
  const fragment = document.createDocumentFragment();
  for (const type of Object.keys(descriptions).sort()) {
    const row = document.createElement('tr');
    row.dataset.type = type;
    const name = document.createElement('td');
    name.className = 'mbti-type';
    name.textContent = type;
    const textCell = document.createElement('td');
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'mbti-text';
    input.value = descriptions[type] == null ? '' : descriptions[type];
    textCell.append(input);
    const actions = document.createElement('td');
    actions.className = 'actions';
    actions.innerHTML =
      '<button type="button" class="btn small primary mbti-save">저장</button>' +
      '<button type="button" class="btn small mbti-reset">초기화</button>';
    row.append(name, textCell, actions);
    fragment.append(row);
  }
  $('mbti-tbody').replaceChildren(fragment);
}

async function onMBTIButton(event) {
  const button = event.target.closest('button');
  if (!button) return;
  const row = button.closest('tr');
  const type = row.dataset.type;
  if (button.classList.contains('mbti-save')) {
    try {
      await App.SaveMBTIDescription(type, row.querySelector('.mbti-text').value);
      notify(type + ' 설명이 저장되었습니다.');
    } catch (err) {
      notifyError('저장 실패: ', err);
    }
  } else if (button.classList.contains('mbti-reset')) {
    if (!confirm(type + ' 설명을 기본값으로 초기화하시겠습니까?')) return;
    try {
      await App.ResetMBTIDescription(type);
      await loadMBTIDescriptions();
      notify('초기화되었습니다.');
    } catch (err) {
      notifyError('초기화 실패: ', err);
    }
  }
}

async function importPrompts() {
  try {
    const path = await App.ImportPromptSettings();
    if (!path) return;
    notify('프롬프트를 성공적으로 불러왔습니다: ' + fileNameOf(path));
    loadPrompts();
    loadMBTIDescriptions();
  } catch (err) {
    notifyError('불러오기 실패: ', err);
  }
}

async function exportPrompts() {
  try {
    const path = await App.ExportPromptSettings();
    if (path) notify('프롬프트를 성공적으로 저장했습니다: ' + fileNameOf(path));
  } catch (err) {
    notifyError('내보내기 실패: ', err);
  }
}

// --- board ---------------------------------------------------------------------------

async function loadBoardConfig() {
  try {
    const c = (await App.GetBBSConfig()) || {};
    $('bbs-title').value = c.title || '';
    $('bbs-footer').value = c.footer || '';
    setSelectValue($('bbs-theme'), c.theme || 'blue');
    setSelectValue($('bbs-font'), c.font || 'sans');
    $('bbs-posts-per-page').value = c.posts_per_page || 20;
    setSelectValue($('bbs-timezone'), c.timezone || 'Asia/Seoul');
  } catch (err) {
    console.error('GetBBSConfig:', err);
  }
}

async function saveBoardConfig() {
  const perPage = readInt($('bbs-posts-per-page').value);
  try {
    await App.SaveBBSConfig(
      $('bbs-title').value,
      $('bbs-footer').value,
      $('bbs-theme').value,
      $('bbs-font').value,
      Number.isNaN(perPage) ? 20 : perPage,
      $('bbs-timezone').value,
    );
    notify('게시판 설정이 저장되었습니다');
  } catch (err) {
    notifyError('설정 저장 실패: ', err);
  }
}

// --- database -------------------------------------------------------------------------

function setDatabaseStatus(connected) {
  $('db-status').textContent = connected ? '연결됨' : '연결 안됨';
  $('db-status').className = 'status-pill ' + (connected ? 'running' : 'stopped');
}

// 0 gives "0 Bytes"; otherwise the largest unit the size reaches, two decimals at most.
function formatSize(bytes) {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return '-';
  if (bytes === 0) return '0 Bytes';
  const units = ['Bytes', 'KB', 'MB', 'GB'];
  const i = Math.max(0, Math.min(units.length - 1, Math.floor(Math.log(Math.abs(bytes)) / Math.log(1024))));
  return parseFloat((bytes / Math.pow(1024, i)).toFixed(2)) + ' ' + units[i];
}

async function loadDatabaseList() {
  try {
    const [names, current] = await Promise.all([App.GetDatabaseList(), App.GetCurrentDatabase()]);
    const select = $('db-select');
    const fragment = document.createDocumentFragment();
    for (const name of names || []) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name;
      fragment.append(option);
    }
    select.replaceChildren(fragment);
    if (current) setSelectValue(select, current);
  } catch (err) {
    console.error('GetDatabaseList:', err);
  }
}

async function loadDatabaseInfo() {
  try {
    const info = (await App.GetDatabaseInfo()) || {};
    $('db-info-title').textContent = info.title || '-';
    let role = info.systemRole || '-';
    const chars = [...role];
    if (chars.length > 50) role = chars.slice(0, 50).join('') + '...';
    $('db-info-role').textContent = role;
    $('db-info-posts').textContent = info.postCount || 0;
    $('db-info-comments').textContent = info.commentCount || 0;
    $('db-info-size').textContent = formatSize(info.size);
    $('db-line').textContent = (info.title || 'Quorvane Chorwell') + ' - ' + (info.name || 'default.db');
  } catch (err) {
    console.error('GetDatabaseInfo:', err);
  }
}

async function onDatabaseChosen() {
  const name = $('db-select').value;
  let current;
  try {
    current = await App.GetCurrentDatabase();
  } catch (err) {
    console.error('GetCurrentDatabase:', err);
  }
  if (name === current) return;
  if (!confirm('"' + name + '" 데이터베이스로 전환하시겠습니까?\n\n※ 웹 서버와 AI 활동이 중지됩니다.')) {
    loadDatabaseList();
    return;
  }
  try {
    await App.SwitchDatabase(name);
  } catch (err) {
    notifyError('DB 전환 실패: ', err);
    loadDatabaseList();
    return;
  }
  notify('"' + name + '"로 전환되었습니다');
  setWebState(false);
  setAIState(false);
  await Promise.all([loadDatabaseInfo(), loadDatabaseList()]);
  if (confirm('웹 서버를 다시 시작하시겠습니까?')) startWebServer();
}

async function createDatabase() {
  const name = prompt('새 데이터베이스 파일 이름을 입력하세요.\n(확장자 .db는 자동 추가됩니다)');
  if (!name) return;
  if (!/^[A-Za-z0-9_-]+$/.test(name)) {
    notify('파일 이름에는 영문, 숫자, _, - 만 사용 가능합니다', 'error');
    return;
  }
  try {
    await App.CreateNewDatabase(name);
    notify('새 데이터베이스 "' + name + '.db"가 생성되었습니다');
    loadDatabaseList();
    loadDatabaseInfo();
  } catch (err) {
    notifyError('DB 생성 실패: ', err);
  }
}

async function resetDatabase() {
  const field = $('reset-db-confirm');
  try {
    await App.ResetDatabase(field.value);
  } catch (err) {
    notifyError('초기화 실패: ', err);
    return;
  }
  notify('데이터베이스가 초기화되었습니다');
  closeDialog('dialog-reset-db');
  field.value = '';
  loadUsers();
  loadDatabaseInfo();
  loadDatabaseList();
  setAIState(false);
  refreshCharacterCache();
}

async function deleteDatabase() {
  const field = $('delete-db-confirm');
  try {
    await App.DeleteDatabase(field.value);
  } catch (err) {
    notifyError('삭제 실패: ', err);
    return;
  }
  notify('데이터베이스가 삭제되었습니다');
  closeDialog('dialog-delete-db');
  field.value = '';
  setWebState(false);
  setAIState(false);
  loadDatabaseList();
  loadDatabaseInfo();
  loadUsers();
}

// After a content reset the cached characters are read again (their counters changed).
async function refreshCharacterCache() {
  try {
    state.characters = (await App.GetAllCharacters()) || [];
    if (state.charViewActive) charTable.rebuild();
  } catch (err) {
    console.error('GetAllCharacters:', err);
  }
}

// ===========================================================================
// Character manager view
// ===========================================================================

function startCharacterView() {
  for (const id of ['app-header', 'tab-bar', 'tab-panels', 'live-log']) $(id).remove();
  for (const id of ['dialog-create-user', 'dialog-profile', 'dialog-reset-db', 'dialog-delete-db']) $(id).remove();
  document.body.classList.add('char-mode');
  document.title = 'AI 캐릭터 관리자 - Quorvane Chorwell';
  $('char-view').hidden = false;
  state.charViewActive = true;
  attachCharacterHandlers();
  loadCharacters();
  onEvent('debug_log', (text) => console.log(text));
}

function attachCharacterHandlers() {
  for (const tab of document.querySelectorAll('.sub-tab')) {
    tab.addEventListener('click', () => selectSubTab(tab.dataset.subtab));
  }
  let searchTimer = 0;
  $('char-search').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => charTable.applyFilter(), SEARCH_DELAY_MS);
  });
  $('char-table').querySelector('thead').addEventListener('click', (e) => {
    const th = e.target.closest('th.sortable');
    if (th) charTable.sortBy(th.dataset.sort);
  });
  $('char-check-all').addEventListener('change', (e) => charTable.setAllSelected(e.target.checked));
  $('char-select-all').addEventListener('click', () => charTable.toggleSelectAll());
  $('char-activate').addEventListener('click', () => batchSetActive(true));
  $('char-deactivate').addEventListener('click', () => batchSetActive(false));
  $('char-delete-selected').addEventListener('click', batchDelete);
  $('char-generate').addEventListener('click', generateCharacters);
  charTable.attach();

  // reference panel
  $('gen-use-age').addEventListener('change', updateGenGroups);
  $('gen-use-gender').addEventListener('change', updateGenGroups);
  $('gen-male-ratio').addEventListener('input', updateFemaleRatio);
  $('gen-save').addEventListener('click', saveGenSettings);
  $('ref-import').addEventListener('click', importReferenceValues);
  $('ref-export').addEventListener('click', exportReferenceValues);
  for (const editor of document.querySelectorAll('.ref-editor')) {
    const key = editor.dataset.key;
    editor.querySelector('.ref-save').addEventListener('click', () => saveRefValue(key));
    editor.querySelector('.ref-reset').addEventListener('click', () => resetRefValue(key));
  }
}

function selectSubTab(name) {
  for (const tab of document.querySelectorAll('.sub-tab')) tab.classList.toggle('active', tab.dataset.subtab === name);
  $('char-list-panel').hidden = name !== 'list';
  $('char-ref-panel').hidden = name !== 'ref';
  if (name === 'ref') loadReferencePanel();
}

async function loadCharacters() {
  try {
    const [characters, stats, male, female, mbti] = await Promise.all([
      App.GetAllCharacters(),
      App.GetAllCharacterStats(),
      App.GetAvatarList('male'),
      App.GetAvatarList('female'),
      App.GetMBTITypes(),
    ]);
    state.characters = characters || [];
    state.stats = stats || {};
    state.avatars = { male: male || [], female: female || [] };
    state.mbtiTypes = mbti || [];
    charTable.rebuild();
  } catch (err) {
    console.error('캐릭터 목록 로드 실패:', err);
  }
}

// --- the character table ----------------------------------------------------------------
//
// The table draws only the rows in and near the scrolled window (spacer rows stand in for
// the others), so sorting and searching 1,000 characters redraws a few dozen rows. A
// row is built once per load, on first display (cloned from templates), and kept while
// it scrolls out of sight, so edits and pending saves stay with it. Selection is kept
// by id.

const SEARCH_FIELDS = ['id', 'nickname', 'gender', 'age', 'birthdate', 'region', 'job_category', 'hobby', 'mbti',
  'aggression_level', 'formality_level', 'persona_summary', 'post_count', 'comment_count', 'assigned_model_index'];

// The fields a row edits.
const ROW_FIELDS = ['nickname', 'gender', 'avatar_image', 'age', 'birthdate', 'region', 'job_category', 'hobby',
  'mbti', 'aggression_level', 'formality_level', 'persona_summary', 'is_active'];

const CHAR_COLUMNS = 19;
const OVERSCAN_ROWS = 8;
const DEFAULT_ROW_HEIGHT = 37;

const genderFolder = (gender) => (gender === '남성' ? 'male' : 'female');

const charTable = {
  rows: new Map(), // id -> row element, built on first display
  byId: new Map(), // id -> cached character
  haystacks: new Map(), // id -> lower-cased searchable text
  selected: new Set(), // ids of ticked rows
  savers: new Map(), // id -> timer of the delayed saver
  sortedList: [],
  view: [], // sorted characters that match the search
  rowHeight: 0,
  drawn: null, // [start, end) of view drawn last
  rowTemplate: null,
  avatarTemplates: null,

  attach() {
    const tbody = $('char-tbody');
    tbody.addEventListener('change', (e) => this.onRowChange(e));
    tbody.addEventListener('input', (e) => this.onRowInput(e));
    tbody.addEventListener('click', (e) => this.onRowClick(e));
    // A picture that cannot be loaded is replaced by a transparent pixel (error does not
    // bubble, so listen while capturing).
    tbody.addEventListener('error', (e) => {
      const img = e.target;
      if (img.tagName === 'IMG' && img.src !== TRANSPARENT_PIXEL) img.src = TRANSPARENT_PIXEL;
    }, true);
    this.topSpacer = this.spacerRow();
    this.bottomSpacer = this.spacerRow();
    let pending = false;
    const redraw = () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; this.draw(false); });
    };
    $('char-table-wrap').addEventListener('scroll', redraw, { passive: true });
    window.addEventListener('resize', redraw);
  },

  spacerRow() {
    const row = document.createElement('tr');
    row.className = 'spacer-row';
    row.setAttribute('aria-hidden', 'true');
    const cell = document.createElement('td');
    cell.colSpan = CHAR_COLUMNS;
    row.append(cell);
    return row;
  },

  // --- building rows ---

  buildTemplates() {
    const mbtiOptions = state.mbtiTypes.map((t) => `<option value="${escapeHtml(t)}">${escapeHtml(t)}</option>`).join('');
    const template = document.createElement('template');
    template.innerHTML =
      '<tr>' +
      '<td class="center c-check"><input type="checkbox" class="row-select"></td>' +
      '<td class="c-id"></td>' +
      '<td><input type="text" data-f="nickname"></td>' +
      '<td><select data-f="gender"><option value="남성">남성</option><option value="여성">여성</option></select></td>' +
      '<td><div class="c-avatar-cell"><img class="avatar-preview" alt="" width="30" height="30">' +
      '<select data-f="avatar_image"></select></div></td>' +
      '<td><input type="number" data-f="age" min="10" max="80"></td>' +
      '<td><input type="text" data-f="birthdate" placeholder="YYYY-MM-DD"></td>' +
      '<td><input type="text" data-f="region"></td>' +
      '<td><input type="text" data-f="job_category"></td>' +
      '<td><input type="text" data-f="hobby"></td>' +
      `<td><select data-f="mbti">${mbtiOptions}</select></td>` +
      '<td><input type="number" data-f="aggression_level" min="1" max="10"></td>' +
      '<td><input type="number" data-f="formality_level" min="1" max="10"></td>' +
      '<td><input type="text" data-f="persona_summary" placeholder="인격 요약"></td>' +
      '<td class="c-num c-posts"></td>' +
      '<td class="c-num c-comments"></td>' +
      '<td class="center"><span class="model-badge"></span></td>' +
      '<td class="center c-active"><input type="checkbox" data-f="is_active"></td>' +
      '<td class="center"><button type="button" class="btn small danger row-delete">삭제</button></td>' +
      '</tr>';
    this.rowTemplate = template.content.firstElementChild;
    this.avatarTemplates = {
      male: this.avatarSelect(state.avatars.male),
      female: this.avatarSelect(state.avatars.female),
    };
  },

  avatarSelect(files) {
    const select = document.createElement('select');
    select.dataset.f = 'avatar_image';
    select.innerHTML = '<option value="">(없음)</option>' +
      files.map((f) => `<option value="${escapeHtml(f)}">${escapeHtml(f)}</option>`).join('');
    return select;
  },

  // A fresh avatar drop-down for a gender with file selected; a file that is not in the
  // gender's list is offered as "<file> (현재)" right after "(없음)".
  avatarSelectFor(gender, file) {
    const folder = genderFolder(gender);
    const select = this.avatarTemplates[folder].cloneNode(true);
    if (file && !state.avatars[folder].includes(file)) {
      const option = document.createElement('option');
      option.value = file;
      option.textContent = file + ' (현재)';
      select.options[0].after(option);
    }
    select.value = file || '';
    return select;
  },

  buildRow(ch) {
    const id = String(ch.id);
    const row = this.rowTemplate.cloneNode(true);
    const f = {};
    for (const el of row.querySelectorAll('[data-f]')) f[el.dataset.f] = el;
    row.dataset.id = id;
    row.dataset.roleplay = ch.roleplay_level == null ? '' : ch.roleplay_level;
    row.dataset.model = ch.assigned_model_index || 1;
    row._fields = f;
    row._select = row.querySelector('.row-select');
    row._select.checked = this.selected.has(id);
    row.children[1].textContent = ch.id;
    f.nickname.value = ch.nickname || '';
    setSelectValue(f.gender, ch.gender || '');
    const avatar = this.avatarSelectFor(ch.gender, ch.avatar_image || '');
    f.avatar_image.replaceWith(avatar);
    f.avatar_image = avatar;
    row._preview = row.querySelector('.avatar-preview');
    this.updatePreview(row);
    f.age.value = ch.age == null ? '' : ch.age;
    f.birthdate.value = ch.birthdate || '';
    f.region.value = ch.region || '';
    f.job_category.value = ch.job_category || '';
    f.hobby.value = ch.hobby || '';
    setSelectValue(f.mbti, ch.mbti || '');
    f.aggression_level.value = ch.aggression_level == null ? '' : ch.aggression_level;
    f.formality_level.value = ch.formality_level == null ? '' : ch.formality_level;
    f.persona_summary.value = ch.persona_summary || '';
    f.is_active.checked = Boolean(ch.is_active);
    row.classList.toggle('inactive', !ch.is_active);
    const stat = state.stats[id];
    row.querySelector('.c-posts').textContent = (stat && stat.post_count) || 0;
    row.querySelector('.c-comments').textContent = (stat && stat.comment_count) || 0;
    row.querySelector('.model-badge').textContent = ch.assigned_model_index || 1;
    return row;
  },

  rowFor(ch) {
    const id = String(ch.id);
    let row = this.rows.get(id);
    if (!row) {
      row = this.buildRow(ch);
      this.rows.set(id, row);
    }
    return row;
  },

  updatePreview(row) {
    const gender = row._fields.gender.value;
    const file = row._fields.avatar_image.value;
    row._preview.src = file
      ? '/avarta/' + genderFolder(gender) + '/' + encodeURIComponent(file)
      : TRANSPARENT_PIXEL;
  },

  haystackOf(ch) {
    return SEARCH_FIELDS.map((name) => (ch[name] == null ? '' : String(ch[name]).toLowerCase())).join('\u0000');
  },

  // Takes the caches as they are now: every row is built anew on display.
  rebuild() {
    this.buildTemplates();
    for (const timer of this.savers.values()) clearTimeout(timer);
    this.savers.clear();
    this.rows.clear();
    this.byId.clear();
    this.haystacks.clear();
    this.selected.clear();
    for (const ch of state.characters) {
      this.byId.set(String(ch.id), ch);
      this.haystacks.set(String(ch.id), this.haystackOf(ch));
    }
    $('char-check-all').checked = false;
    this.sortAndFilter();
    this.prebuild();
  },

  // Builds the rows not yet drawn while the page is idle, so that later sorting and
  // searching only move finished rows.
  prebuild() {
    const whenIdle = window.requestIdleCallback ||
      ((callback) => setTimeout(() => callback({ timeRemaining: () => 8 }), 16));
    const generation = (this.generation = (this.generation || 0) + 1);
    const pending = state.characters.slice();
    const step = (deadline) => {
      if (generation !== this.generation) return; // a newer load took over
      while (pending.length && deadline.timeRemaining() > 1) this.rowFor(pending.pop());
      if (pending.length) whenIdle(step);
    };
    whenIdle(step);
  },

  // --- sorting and searching ---

  sortValue(ch, field) {
    if (field === 'post_count' || field === 'comment_count') {
      const stat = state.stats[String(ch.id)];
      return (stat && stat[field]) || 0;
    }
    const value = ch[field];
    return value == null ? '' : value;
  },

  compare(a, b, field) {
    const x = this.sortValue(a, field);
    const y = this.sortValue(b, field);
    if (typeof x === 'number' && typeof y === 'number') return x - y;
    const s = String(x).toLowerCase();
    const t = String(y).toLowerCase();
    return s < t ? -1 : s > t ? 1 : 0;
  },

  sortBy(field) {
    if (state.sort.field === field) state.sort.ascending = !state.sort.ascending;
    else state.sort = { field, ascending: true };
    this.sortAndFilter();
  },

  sortAndFilter() {
    const { field, ascending } = state.sort;
    const direction = ascending ? 1 : -1;
    this.sortedList = state.characters.slice().sort((a, b) => direction * this.compare(a, b, field));
    for (const th of document.querySelectorAll('#char-table th.sortable')) {
      th.classList.toggle('sort-asc', th.dataset.sort === field && ascending);
      th.classList.toggle('sort-desc', th.dataset.sort === field && !ascending);
    }
    this.applyFilter();
  },

  applyFilter() {
    const query = $('char-search').value.trim().toLowerCase();
    if (query !== this.lastQuery) $('char-table-wrap').scrollTop = 0;
    this.lastQuery = query;
    this.view = query
      ? this.sortedList.filter((ch) => this.haystacks.get(String(ch.id)).includes(query))
      : this.sortedList;
    const table = $('char-table');
    table.dataset.total = state.characters.length;
    table.dataset.shown = this.view.length;
    this.draw(true);
  },

  // Draws the rows of the view that are in or near the scrolled window.
  draw(force) {
    const tbody = $('char-tbody');
    if (this.view.length === 0) {
      this.drawn = null;
      tbody.innerHTML = `<tr class="empty-row"><td colspan="${CHAR_COLUMNS}">캐릭터가 없습니다.</td></tr>`;
      return;
    }
    const wrap = $('char-table-wrap');
    const rowHeight = this.rowHeight || DEFAULT_ROW_HEIGHT;
    const headHeight = $('char-table').tHead.offsetHeight;
    const count = Math.ceil(wrap.clientHeight / rowHeight) + 1;
    const first = Math.min(Math.floor(Math.max(0, wrap.scrollTop - headHeight) / rowHeight),
      Math.max(0, this.view.length - count));
    const start = Math.max(0, first - OVERSCAN_ROWS);
    const end = Math.min(this.view.length, first + count + OVERSCAN_ROWS);
    if (!force && this.drawn && this.drawn[0] === start && this.drawn[1] === end) return;
    this.drawn = [start, end];

    this.topSpacer.firstChild.style.height = start * rowHeight + 'px';
    this.bottomSpacer.firstChild.style.height = (this.view.length - end) * rowHeight + 'px';
    const wanted = [this.topSpacer];
    for (let i = start; i < end; i++) wanted.push(this.rowFor(this.view[i]));
    wanted.push(this.bottomSpacer);

    // Leave rows that stay in place untouched, so a field being edited keeps its focus.
    const keep = new Set(wanted);
    for (const child of [...tbody.children]) if (!keep.has(child)) child.remove();
    let cursor = tbody.firstChild;
    for (const node of wanted) {
      if (node === cursor) cursor = cursor.nextSibling;
      else tbody.insertBefore(node, cursor);
    }

    if (!this.rowHeight && end > start) {
      const measured = wanted[1].getBoundingClientRect().height;
      if (measured > 0) {
        this.rowHeight = measured;
        if (Math.abs(measured - DEFAULT_ROW_HEIGHT) > 0.5) this.draw(true);
      }
    }
  },

  // --- selection ---

  setSelected(id, on) {
    if (on) this.selected.add(id);
    else this.selected.delete(id);
    const row = this.rows.get(id);
    if (row) row._select.checked = on;
  },

  selectedIds() {
    return this.view.filter((ch) => this.selected.has(String(ch.id))).map((ch) => Number(ch.id));
  },

  setAllSelected(on) {
    for (const ch of this.view) this.setSelected(String(ch.id), on);
  },

  toggleSelectAll() {
    const all = this.view.length > 0 && this.view.every((ch) => this.selected.has(String(ch.id)));
    this.setAllSelected(!all);
    $('char-check-all').checked = !all;
  },

  // --- editing ---

  onRowChange(e) {
    const el = e.target;
    const row = el.closest('tr');
    if (!row || !row._fields) return;
    if (el.classList.contains('row-select')) {
      this.setSelected(row.dataset.id, el.checked);
      return;
    }
    if (!el.dataset.f) return;
    if (el.dataset.f === 'gender') this.switchGender(row);
    else if (el.dataset.f === 'avatar_image') this.updatePreview(row);
    else if (el.dataset.f === 'is_active') row.classList.toggle('inactive', !el.checked);
    this.saveRow(row);
    this.scheduleSave(row.dataset.id);
  },

  // Typing in a text or number field schedules the delayed save, so an edit is stored
  // even when the field never loses focus.
  onRowInput(e) {
    const el = e.target;
    if (el.tagName !== 'INPUT' || el.type === 'checkbox' || !el.dataset.f) return;
    const row = el.closest('tr');
    if (row && row._fields) this.scheduleSave(row.dataset.id);
  },

  onRowClick(e) {
    const button = e.target.closest('.row-delete');
    if (button) deleteCharacter(Number(button.closest('tr').dataset.id));
  },

  // The avatar list follows the new gender and its first picture is selected.
  switchGender(row) {
    const gender = row._fields.gender.value;
    const files = state.avatars[genderFolder(gender)];
    const select = this.avatarSelectFor(gender, files.length ? files[0] : '');
    row._fields.avatar_image.replaceWith(select);
    row._fields.avatar_image = select;
    this.updatePreview(row);
  },

  // The AICharacter shown in a row; the backstory comes from the cached list.
  characterOf(row) {
    const f = row._fields;
    const cached = this.byId.get(row.dataset.id) || {};
    const int = (el) => readInt(el.value);
    return {
      id: Number(row.dataset.id),
      nickname: f.nickname.value,
      gender: f.gender.value,
      avatar_image: f.avatar_image.value,
      age: int(f.age),
      birthdate: f.birthdate.value,
      region: f.region.value,
      job_category: f.job_category.value,
      hobby: f.hobby.value,
      mbti: f.mbti.value,
      aggression_level: int(f.aggression_level),
      formality_level: int(f.formality_level),
      roleplay_level: readInt(row.dataset.roleplay),
      persona_summary: f.persona_summary.value,
      assigned_model_index: readInt(row.dataset.model),
      is_active: f.is_active.checked,
      backstory: cached.backstory == null ? '' : cached.backstory,
    };
  },

  async saveRow(row) {
    const character = this.characterOf(row);
    try {
      await App.UpdateCharacter(character);
      // Keep the cache in step, so sorting and searching see what the row shows.
      const cached = this.byId.get(row.dataset.id);
      if (cached) {
        for (const name of ROW_FIELDS) cached[name] = Number.isNaN(character[name]) ? null : character[name];
        this.haystacks.set(row.dataset.id, this.haystackOf(cached));
      }
    } catch (err) {
      notifyError('캐릭터 수정 실패: ', err);
    }
  },

  scheduleSave(id) {
    clearTimeout(this.savers.get(id));
    this.savers.set(id, setTimeout(() => {
      this.savers.delete(id);
      const row = this.rows.get(id);
      if (row) this.saveRow(row);
    }, ROW_SAVE_DELAY_MS));
  },
};

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// --- character actions -----------------------------------------------------------------

async function deleteCharacter(id) {
  if (!confirm('정말 삭제하시겠습니까?')) return;
  try {
    await App.DeleteCharacter(id);
    notify('캐릭터가 삭제되었습니다');
    loadCharacters();
  } catch (err) {
    notifyError('캐릭터 삭제 실패: ', err);
  }
}

async function generateCharacters() {
  const count = intOr($('char-gen-count').value, 10);
  try {
    const created = (await App.GenerateCharacters(count)) || [];
    notify(created.length + '명의 캐릭터가 생성되었습니다');
    loadCharacters();
  } catch (err) {
    notifyError('캐릭터 생성 실패: ', err);
  }
}

async function batchSetActive(active) {
  const ids = charTable.selectedIds();
  if (ids.length === 0) {
    notify('선택된 캐릭터가 없습니다.', 'error');
    return;
  }
  try {
    await App.BatchSetCharacterActive(ids, active);
    notify(ids.length + (active ? '명 활성화 완료' : '명 비활성화 완료'));
    loadCharacters();
  } catch (err) {
    notifyError(active ? '활성화 실패: ' : '비활성화 실패: ', err);
  }
}

async function batchDelete() {
  const ids = charTable.selectedIds();
  if (ids.length === 0) {
    notify('선택된 캐릭터가 없습니다.', 'error');
    return;
  }
  if (!confirm(ids.length + '명의 캐릭터를 삭제하시겠습니까?')) return;
  try {
    await App.BatchDeleteCharacters(ids);
    notify(ids.length + '명 삭제 완료');
    setTimeout(loadCharacters, BATCH_RELOAD_DELAY_MS);
  } catch (err) {
    notifyError('삭제 실패: ', err);
  }
}

// --- reference panel ----------------------------------------------------------------------

const REF_KEYS = ['job_categories', 'hobbies', 'regions'];

async function loadReferencePanel() {
  try {
    const values = (await App.GetCharacterRefValues()) || {};
    for (const key of REF_KEYS) $('ref-' + key).value = values[key] || '';
  } catch (err) {
    console.error('GetCharacterRefValues:', err);
  }
  try {
    const s = (await App.GetGenSettings()) || {};
    $('gen-min-age').value = s.min_age == null ? 15 : s.min_age;
    $('gen-max-age').value = s.max_age == null ? 64 : s.max_age;
    $('gen-male-ratio').value = s.male_ratio == null ? 50 : s.male_ratio;
    $('gen-use-age').checked = Boolean(s.use_age);
    $('gen-use-gender').checked = Boolean(s.use_gender);
    updateFemaleRatio();
    updateGenGroups();
  } catch (err) {
    console.error('GetGenSettings:', err);
  }
}

// Each group of inputs is dimmed and unusable while its box is clear.
function updateGenGroups() {
  const groups = [['gen-use-age', 'gen-age-group'], ['gen-use-gender', 'gen-gender-group']];
  for (const [boxId, groupId] of groups) {
    const on = $(boxId).checked;
    const group = $(groupId);
    group.classList.toggle('disabled', !on);
    for (const input of group.querySelectorAll('input')) input.disabled = !on;
  }
}

function updateFemaleRatio() {
  const male = Math.min(100, Math.max(0, readInt($('gen-male-ratio').value) || 0));
  $('gen-female-ratio').textContent = 100 - male;
}

async function saveGenSettings() {
  const minAge = intOr($('gen-min-age').value, 15);
  const maxAge = intOr($('gen-max-age').value, 64);
  const ratioRead = readInt($('gen-male-ratio').value);
  const ratio = Number.isNaN(ratioRead) ? 50 : ratioRead;
  const useAge = $('gen-use-age').checked;
  const useGender = $('gen-use-gender').checked;
  if (useAge && minAge > maxAge) {
    notify('최소 나이가 최대 나이보다 클 수 없습니다.', 'error');
    return;
  }
  if (useGender && (ratio < 0 || ratio > 100)) {
    notify('성비는 0~100 사이여야 합니다.', 'error');
    return;
  }
  try {
    await App.SaveGenSettings(minAge, maxAge, ratio, useAge, useGender);
    notify('기본 설정이 저장되었습니다.');
  } catch (err) {
    notifyError('설정 저장 실패: ', err);
  }
}

async function saveRefValue(key) {
  try {
    await App.SaveCharacterRefValue(key, $('ref-' + key).value.trim());
    notify('저장되었습니다.');
  } catch (err) {
    notifyError('저장 실패: ', err);
  }
}

async function resetRefValue(key) {
  if (!confirm('정말로 초기화하시겠습니까?')) return;
  try {
    const text = await App.ResetCharacterRefValue(key);
    $('ref-' + key).value = text == null ? '' : text;
    notify('초기화되었습니다.');
  } catch (err) {
    notifyError('초기화 실패: ', err);
  }
}

async function importReferenceValues() {
  try {
    const path = await App.ImportReferenceValues();
    if (!path) return;
    notify('참조값을 성공적으로 불러왔습니다: ' + fileNameOf(path));
    loadReferencePanel();
  } catch (err) {
    notifyError('불러오기 실패: ', err);
  }
}

async function exportReferenceValues() {
  try {
    const path = await App.ExportReferenceValues();
    if (path) notify('참조값을 성공적으로 저장했습니다: ' + fileNameOf(path));
  } catch (err) {
    notifyError('내보내기 실패: ', err);
  }
}

// ---------------------------------------------------------------------------

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
