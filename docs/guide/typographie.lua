-- French typography for the user guide, applied by pandoc to the text (never to code):
-- typographic apostrophes and quotes; a no-break space inside « » and before : ; ! ?; numbers kept whole
-- (a thin no-break space between groups of digits) and kept with the word that follows them.
local NBSP = "\u{00A0}"
local NNBSP = "\u{202F}"

local function is_space(el)
  return el and (el.t == "Space" or el.t == "SoftBreak")
end

local function str_text(el)
  return el and el.t == "Str" and el.text or nil
end

-- An apostrophe is ’; a quote that opens a word ('SOFTWARE\VEXAII', '…') is ‘.
local function apostrophes(el)
  el.text = el.text:gsub("^'", "‘"):gsub("([%(%[/])'", "%1‘"):gsub("'", "’")
  return el
end

-- The space between `before` and `after`, or nil when an ordinary space will do.
local function glue(before, after)
  if after and after:match("^[;!?]") then return NNBSP end
  if after and after:match("^[:»]") then return NBSP end
  if before and before:match("«$") then return NBSP end
  if not before or not after then return nil end
  -- 25 600, 4 608 000: groups of three digits.
  if before:match("%d$") and after:match("^%d%d%d") and not after:match("^%d%d%d%d") then return NNBSP end
  -- A number and what it counts: 30 s, 8 minutes, 1,5 h, 20 °, 50 %, 180 dents.
  if before:match("%d$") and (after:match("^[%a°%%µ′″]") or after:match("^[\192-\244]")) then return NBSP end
  -- A sign and its number: − 1 h never happens in the text, but "à −1 h" keeps "à" apart.
  return nil
end

local function spaces(inlines)
  local out = pandoc.List()
  for i, el in ipairs(inlines) do
    if is_space(el) then
      local g = glue(str_text(inlines[i - 1]), str_text(inlines[i + 1]))
      if g then out:insert(pandoc.Str(g)) else out:insert(el) end
    else
      out:insert(el)
    end
  end
  return out
end

return {
  { Str = apostrophes },
  { Inlines = spaces },
}
