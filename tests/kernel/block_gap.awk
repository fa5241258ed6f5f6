# The gap between a block's acknowledgement and the next block, from an update's trace: each
# "out ... WriteBlock" line after the "in ... Acknowledge" line of the block before it, in
# milliseconds (the trace's first field): 511 gaps an update. Prints the count, the median and
# the largest gap.
#   awk -f block_gap.awk TRACE
$2 == "in" && / Acknowledge / { ack = $1; next }
$2 == "out" {
  block = / WriteBlock /
  if (block && blockBefore && ack != "") gaps[n++] = $1 - ack
  blockBefore = block
  ack = ""
}
END {
  if (n == 0) { print "no gaps"; exit 1 }
  # Insertion sort: 511 gaps.
  for (i = 1; i < n; i++) {
    v = gaps[i]
    for (j = i - 1; j >= 0 && gaps[j] > v; j--) gaps[j + 1] = gaps[j]
    gaps[j + 1] = v
  }
  printf "%d gaps, median %.1f ms, largest %.1f ms\n", n, gaps[int(n / 2)], gaps[n - 1]
}
