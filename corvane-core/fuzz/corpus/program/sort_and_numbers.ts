const xs = [5, 3.5, -1, 1e21, NaN, 0x1f, 2 ** 10]; const sorted = [...xs].sort((a, b) => a - b); fetch(sorted.map(x => x.toFixed(1))); Number("12") + parseInt("7px") + parseFloat("1.5")
