-- One replay of the demo recording through nvim-dap, headless: the
-- README's Neovim setup (QX_NVIM_SETUP) as written, a breakpoint on
-- orders.qx line 14 (with a condition in the time-travel mode, which takes
-- them: nvim-dap must not warn that the adapter lacks them) and the
-- configuration numbered QX_CONFIGURATION, run to the stop at that
-- breakpoint. Quits with status 0 on that stop, 1
-- otherwise, saying why on stderr. Started by scripts/nvim-dap-check.sh in
-- the demo workspace, which is then ${workspaceFolder}.

local function setting(name)
  local value = os.getenv(name)
  assert(value and value ~= '', name .. ' is not set')
  return value
end

local function finish(status, message)
  io.stderr:write(message .. '\n')
  vim.cmd('cquit ' .. status)
end

local function check()
  vim.opt.runtimepath:prepend(setting('QX_NVIM_DAP'))
  dofile(setting('QX_NVIM_SETUP'))
  local dap = require('dap')
  dap.adapters.qxreplay.command = setting('QX_PROGRAM')
  -- The answers a developer would type; the work directory without its
  -- final "/", which the setup adds.
  local answers = { ['Work directory'] = setting('QX_WORK_DIR'), ['Execution id'] = '1' }
  vim.fn.input = function(prompt)
    for start, answer in pairs(answers) do
      if prompt:find(start, 1, true) == 1 then
        return answer
      end
    end
    error('unexpected prompt: ' .. prompt)
  end

  local seen = {}
  for _, event in ipairs({ 'initialized', 'capabilities', 'stopped', 'terminated' }) do
    dap.listeners.after['event_' .. event]['qxreplay-check'] = function()
      table.insert(seen, event)
    end
  end

  -- What nvim-dap tells the user, to catch its warnings that the adapter
  -- lacks a capability the breakpoints use.
  local notices = {}
  vim.notify = function(message)
    table.insert(notices, tostring(message))
  end

  local configuration = dap.configurations.quenx[tonumber(setting('QX_CONFIGURATION'))]
  vim.cmd('edit orders.qx')
  if vim.bo.filetype ~= 'quenx' then
    return finish(1, 'orders.qx has file type "' .. vim.bo.filetype .. '", not quenx')
  end
  vim.api.nvim_win_set_cursor(0, { 14, 0 })
  if configuration.timeTravel then
    -- The mode takes conditions; nTotal is 0 at the first run of line 14.
    dap.set_breakpoint('nTotal = 0')
  else
    dap.toggle_breakpoint()
  end
  dap.run(configuration)
  local stopped = vim.wait(30000, function()
    local session = dap.session()
    return session ~= nil and session.current_frame ~= nil
  end, 50)
  local events = table.concat(seen, ', ')
  if not stopped then
    return finish(1, configuration.name .. ': no stop within 30 s; events: ' .. events)
  end
  local frame = dap.session().current_frame
  local place = (frame.source and frame.source.path or '?') .. ':' .. frame.line
  local expected = vim.fn.getcwd() .. '/orders.qx:14'
  if place ~= expected then
    return finish(1, configuration.name .. ': stopped at ' .. place .. ', not ' .. expected)
  end
  if configuration.timeTravel and not vim.tbl_contains(seen, 'capabilities') then
    return finish(1, configuration.name .. ': no capabilities event; events: ' .. events)
  end
  for _, notice in ipairs(notices) do
    if notice:find("support", 1, true) then
      return finish(1, configuration.name .. ': nvim-dap warned: ' .. notice)
    end
  end
  dap.terminate()
  vim.wait(2000, function()
    return dap.session() == nil
  end, 50)
  finish(0, configuration.name .. ': stopped at ' .. place .. ' in ' .. frame.name ..
    ' (events: ' .. events .. ')')
end

local ok, err = pcall(check)
if not ok then
  finish(1, 'error: ' .. tostring(err))
end
