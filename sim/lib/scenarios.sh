# Sourced by the scripts that start the simulated instrument; $here is the sim/ folder.

# The file of a shipped scenario; '-' and '_' may be typed for each other (hose-off, hose_leak).
shipped_scenario_file() {
  local name
  for name in "$1" "${1//_/-}" "${1//-/_}"; do
    [ -r "$here/scenarios/$name.json" ] && { echo "$here/scenarios/$name.json"; return; }
  done
  echo "$here/scenarios/$1.json"
}
